# What the Windows and the web zips share, for their scripts: texts written
# with CR LF line ends, as Windows editors expect, and the zip of a folder.

# Writes `source` as `folder`/NAME.txt (NAME: its name without extension),
# every line ending in CR LF.
function(dorere_write_text source folder)
  file(READ ${source} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  get_filename_component(stem ${source} NAME_WE)
  file(WRITE ${folder}/${stem}.txt "${content}")
endfunction()

# Zips the folder `folder` of `stage` as `zip`, the folder at its top.
function(dorere_zip_folder stage folder zip)
  file(REMOVE ${zip})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${folder}
                  WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write ${zip}")
  endif()
endfunction()
