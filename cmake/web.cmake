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
  -sEXPORTED_FUNCTIONS=_kvmenuRun -sEXPORTED_RUNTIME_METHODS=FS,ccall
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=1073741824 -sABORTING_MALLOC=0
  -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0)

# The page's own files, copied as they are.
file(GLOB site_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
     ${PROJECT_SOURCE_DIR}/web/*.js)
set(site_files)
foreach(source ${site_sources})
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${site}/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${site}/${name}
                     DEPENDS ${source} VERBATIM)
  list(APPEND site_files ${site}/${name})
endforeach()
add_custom_target(site ALL DEPENDS ${site_files})

if(DORERE_TESTS)
  enable_testing()
  include(cmake/foreign_kvmenu.cmake)
  dorere_foreign_kvmenu(native_kvmenu "" native_binary)
  add_dependencies(kvmenu_web native_kvmenu)
  find_program(NODE node)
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
