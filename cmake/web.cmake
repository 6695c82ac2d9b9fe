# The web page: kvmenu's core compiled to WebAssembly by Emscripten, and the
# static site that runs it in a worker. Everything the site needs lands in
# build/web/site/: the page's own files and the compiled core. The tests
# compare the core against a native kvmenu built beside it, under Node and
# in a headless browser.
set(site ${CMAKE_BINARY_DIR}/site)

# WebAssembly's own exceptions, not Emscripten's emulation of them, which
# sends every call that may throw through JavaScript: under Node, making
# BIG's topics took 73 ms that way and 32 ms this way (natively about 30).
# Link-time optimisation across the library takes a tenth more off. Every
# browser since 2022 runs WebAssembly's exceptions.
set(web_code_options -fwasm-exceptions -msimd128 -flto)
target_compile_options(dorere PUBLIC ${web_code_options})

add_executable(kvmenu_web src/program/webentry.cpp)
target_link_libraries(kvmenu_web PRIVATE dorere)
set_target_properties(kvmenu_web PROPERTIES OUTPUT_NAME kvmenu SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${site})
# One module per run, made by createKvmenu(); its memory may grow to 1 GiB,
# and a failed allocation is reported as out of memory, not an abort.
target_link_options(kvmenu_web PRIVATE
  ${web_code_options} -sMODULARIZE=1 -sEXPORT_NAME=createKvmenu -sENVIRONMENT=web,worker,node
  -sEXPORTED_FUNCTIONS=_kvmenuRun,_kvmenuMapName -sEXPORTED_RUNTIME_METHODS=FS,ccall
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=1073741824 -sABORTING_MALLOC=0
  -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0)

# The libraries the page takes from npm, vendored with their licences, each
# checked here against the release it was taken from.
set(vendored_fflate ${PROJECT_SOURCE_DIR}/web/vendor/fflate/browser.js)
file(SHA256 ${vendored_fflate} fflate_hash)
if(NOT fflate_hash STREQUAL "5b481cfde32ce03ade6f88e8be3561ffacb56962ae4451da4506b0ed3a6c378c")
  message(FATAL_ERROR "web/vendor/fflate/browser.js is not the esm/browser.js of fflate 0.8.4")
endif()
if(DORERE_TESTS)
  file(SHA256 ${PROJECT_SOURCE_DIR}/tests/web/vendor/axe-core/axe.min.js axe_hash)
  if(NOT axe_hash STREQUAL "29348999450cdf2849a8e70b7912fc2da85a849da39c0d0d5394f51d4a9ed95c")
    message(FATAL_ERROR "tests/web/vendor/axe-core/axe.min.js is not the axe.min.js of axe-core 4.14.1")
  endif()
endif()

# The page's own files, copied as they are; the worker's modules are
# bundled into one script instead (web/tools/bundle.js).
file(GLOB site_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
     ${PROJECT_SOURCE_DIR}/web/*.js ${PROJECT_SOURCE_DIR}/web/*.svg)
list(REMOVE_ITEM site_sources ${PROJECT_SOURCE_DIR}/web/worker.js)
set(site_files)
foreach(source ${site_sources} ${PROJECT_SOURCE_DIR}/web/vendor/fflate/LICENSE)
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "LICENSE")
    set(name fflate-LICENSE.txt)
  endif()
  add_custom_command(OUTPUT ${site}/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${site}/${name}
                     DEPENDS ${source} VERBATIM)
  list(APPEND site_files ${site}/${name})
endforeach()

find_program(NODE node REQUIRED)

# topicformat.js, the page's module of the topic format, written from the
# core's own rows by a small program of this build, run under Node (without
# its fetch, which Emscripten's loader would take to read the program's
# WebAssembly by its path).
add_executable(topicformat_module web/tools/topicformat.cpp)
target_include_directories(topicformat_module PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_options(topicformat_module PRIVATE -sENVIRONMENT=node -sNODERAWFS=1)
set_target_properties(topicformat_module PROPERTIES SUFFIX .js)
add_custom_command(OUTPUT ${site}/topicformat.js
                   COMMAND ${NODE} --no-experimental-fetch $<TARGET_FILE:topicformat_module> ${site}/topicformat.js
                   DEPENDS topicformat_module VERBATIM)
list(APPEND site_files ${site}/topicformat.js)

# The worker, one script of the core's kvmenu.js and the worker's modules;
# and kvmenu.html, the whole page in one file that works from the disk.
set(bundler ${PROJECT_SOURCE_DIR}/web/tools/bundle.js)
file(GLOB page_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.js)
add_custom_command(OUTPUT ${site}/worker.js
                   COMMAND ${NODE} ${bundler} worker ${site}/worker.js $<TARGET_FILE:kvmenu_web>
                           ${PROJECT_SOURCE_DIR}/web/worker.js ${site}
                   DEPENDS ${bundler} ${page_modules} ${site}/topicformat.js ${vendored_fflate} kvmenu_web VERBATIM)
add_custom_command(OUTPUT ${site}/kvmenu.html
                   COMMAND ${NODE} ${bundler} page ${site}/kvmenu.html ${PROJECT_SOURCE_DIR}/web ${site}
                   DEPENDS ${bundler} ${page_modules} ${site}/topicformat.js ${site}/worker.js ${site_sources}
                           kvmenu_web VERBATIM)
add_custom_target(site ALL DEPENDS ${site_files} ${site}/worker.js ${site}/kvmenu.html)

if(DORERE_TESTS)
  enable_testing()
  include(cmake/foreign_kvmenu.cmake)
  dorere_foreign_kvmenu(native_kvmenu "" native_binary)
  add_dependencies(kvmenu_web native_kvmenu)
  add_test(NAME web_core_under_node
           COMMAND ${NODE} --no-experimental-fetch ${PROJECT_SOURCE_DIR}/tests/web/core_runs.js ${site}/kvmenu.js
                   ${native_binary} ${PROJECT_SOURCE_DIR}/samples ${PROJECT_SOURCE_DIR}/fuzz/corpus)
  find_program(BROWSER_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME web_page_in_chromium
           COMMAND ${BROWSER_PYTHON} ${PROJECT_SOURCE_DIR}/tests/web/page_test.py ${site} ${native_binary}
                   ${PROJECT_SOURCE_DIR}/samples)
  set_tests_properties(web_core_under_node web_page_in_chromium PROPERTIES LABELS web)
  set_tests_properties(web_page_in_chromium PROPERTIES SKIP_RETURN_CODE 77)
endif()
