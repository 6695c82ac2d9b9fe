# Writes the web zip: the site as the web build made it, its README and the
# licence, the texts with CR LF line ends, all below one folder.
# Run with -DSITE= -DSOURCE_DIR= -DSTAGE= -DZIP= -DFOLDER=.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${FOLDER})
file(GLOB site_files ${SITE}/*)
file(COPY ${site_files} DESTINATION ${STAGE}/${FOLDER})
foreach(text ${SOURCE_DIR}/packaging/web/README.txt ${SOURCE_DIR}/LICENSE)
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
