# Writes the Windows zip: kvmenu.exe, the README and the licence, the texts
# with CR LF line ends as Windows editors expect, all below one folder.
# Run with -DBINARY= -DSOURCE_DIR= -DSTAGE= -DZIP= -DFOLDER=.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${FOLDER})
file(COPY ${BINARY} DESTINATION ${STAGE}/${FOLDER})
foreach(text README.md LICENSE)
  file(READ ${SOURCE_DIR}/${text} content)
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
