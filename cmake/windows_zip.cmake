# Writes a Windows zip: kvmenu.exe, the README for Windows users, the
# Windows manual rendered as plain text from the manual page's own source
# (its register W set), and the licence, the texts with CR LF line ends as
# Windows editors expect, all below one folder.
# Run with -DBINARY= -DSOURCE_DIR= -DSTAGE= -DZIP= -DFOLDER= -DGROFF=.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${FOLDER})
file(COPY ${BINARY} DESTINATION ${STAGE}/${FOLDER})
execute_process(COMMAND ${GROFF} -rW1 -man -Tascii -P-c -P-b -P-u ${SOURCE_DIR}/man/kvmenu.1
                OUTPUT_FILE ${STAGE}/MANUAL.txt RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not render the manual page")
endif()
foreach(text ${SOURCE_DIR}/packaging/windows/README.txt ${STAGE}/MANUAL.txt ${SOURCE_DIR}/LICENSE)
  file(READ ${text} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  get_filename_component(stem ${text} NAME_WE)
  file(WRITE ${STAGE}/${FOLDER}/${stem}.txt "${content}")
endforeach()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${FOLDER}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
