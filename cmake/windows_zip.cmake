# Writes a Windows zip: kvmenu.exe, the README for Windows users, the
# Windows manual rendered as plain text from the manual page's own source
# (its register W set), and the licence, the texts with CR LF line ends as
# Windows editors expect, all below one folder.
# Run with -DBINARY= -DSOURCE_DIR= -DSTAGE= -DZIP= -DFOLDER= -DGROFF=.
include(${CMAKE_CURRENT_LIST_DIR}/zip_texts.cmake)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${FOLDER})
file(COPY ${BINARY} DESTINATION ${STAGE}/${FOLDER})
# Plain ASCII, as Notepad shows it: no overstrikes, for bold, underlining
# or glyphs such as the bullet (-P-o), and no escape sequences (-P-c).
execute_process(COMMAND ${GROFF} -rW1 -man -Tascii -P-c -P-b -P-u -P-o ${SOURCE_DIR}/man/kvmenu.1
                OUTPUT_FILE ${STAGE}/MANUAL.txt RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not render the manual page")
endif()
foreach(text ${SOURCE_DIR}/packaging/windows/README.txt ${STAGE}/MANUAL.txt ${SOURCE_DIR}/LICENSE)
  dorere_write_text(${text} ${STAGE}/${FOLDER})
endforeach()
dorere_zip_folder(${STAGE} ${FOLDER} ${ZIP})
