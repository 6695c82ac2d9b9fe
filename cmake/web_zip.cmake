# Writes the web zip: the site as the web build made it, its README and the
# licence, the texts with CR LF line ends, all below one folder.
# Run with -DSITE= -DSOURCE_DIR= -DSTAGE= -DZIP= -DFOLDER=.
include(${CMAKE_CURRENT_LIST_DIR}/zip_texts.cmake)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${FOLDER})
file(GLOB site_files ${SITE}/*)
file(COPY ${site_files} DESTINATION ${STAGE}/${FOLDER})
foreach(text ${SOURCE_DIR}/packaging/web/README.txt ${SOURCE_DIR}/LICENSE)
  dorere_write_text(${text} ${STAGE}/${FOLDER})
endforeach()
dorere_zip_folder(${STAGE} ${FOLDER} ${ZIP})
