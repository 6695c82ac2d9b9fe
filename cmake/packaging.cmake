# The packages: a Debian package and a tar archive of the same installed
# tree (CPack), with DORERE_PACKAGE_WINDOWS a zip of each Windows build, and
# with DORERE_PACKAGE_WEB a zip of the web site.
# All of them land in the build tree's top folder and carry the project's
# one version number.
set(CPACK_PACKAGE_NAME kvmenu)
set(CPACK_PACKAGE_VENDOR "the DORERE developers")
set(CPACK_PACKAGE_CONTACT "The DORERE developers <dorere@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "help source generator for the menus of Windows programs")
set(CPACK_PACKAGE_DESCRIPTION
    "kvmenu reads a 16-bit, 32-bit or 64-bit Windows program (an MZ header\n"
    "followed by an NE or a PE header), walks its resources, reads every menu\n"
    "and writes a help source file for the DURUDE help compiler: one topic per\n"
    "menu entry, titled with the entry's text, linked along the menu's own\n"
    "hierarchy. It starts the help of a Windows application in seconds.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_per_generator.cmake)

# Debian: a native package, statically linked, so it depends on nothing.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Read by cmake/cpack_per_generator.cmake, which adds the lintian overrides.
set(CPACK_DORERE_SOURCE_DIR ${PROJECT_SOURCE_DIR})

# The archive: the installed tree below one folder named as the archive
# (named in cmake/cpack_per_generator.cmake).
set(CPACK_DORERE_ARCHIVE_NAME kvmenu-${PROJECT_VERSION}-linux-x86_64)

include(CPack)

# A zip for each Windows build whose cross compiler this machine has; the
# Linux packages do not need them.
if(DORERE_PACKAGE_WINDOWS)
  include(cmake/foreign_kvmenu.cmake)
  find_program(DORERE_GROFF groff)
  foreach(flavour win64 win32)
    if(flavour STREQUAL "win64")
      set(toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
      set(compiler x86_64-w64-mingw32-g++-posix)
      set(package g++-mingw-w64-x86-64-posix)
    else()
      set(toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake)
      set(compiler i686-w64-mingw32-g++-posix)
      set(package g++-mingw-w64-i686-posix)
    endif()
    find_program(DORERE_${flavour}_COMPILER ${compiler})
    set(missing)
    if(NOT DORERE_${flavour}_COMPILER)
      list(APPEND missing ${package})
    endif()
    if(NOT DORERE_GROFF)
      list(APPEND missing groff-base)
    endif()
    if(missing)
      list(JOIN missing " and " missing)
      message(STATUS "The Windows zip kvmenu-${PROJECT_VERSION}-${flavour}.zip is skipped: install ${missing} to make it")
      continue()
    endif()
    dorere_foreign_kvmenu(${flavour}_kvmenu ${toolchain} windows_binary)
    set(zip ${CMAKE_BINARY_DIR}/kvmenu-${PROJECT_VERSION}-${flavour}.zip)
    add_custom_command(OUTPUT ${zip}
                       COMMAND ${CMAKE_COMMAND} -DBINARY=${windows_binary} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                               -DSTAGE=${CMAKE_BINARY_DIR}/${flavour}-zip -DZIP=${zip}
                               -DFOLDER=kvmenu-${PROJECT_VERSION}-${flavour} -DGROFF=${DORERE_GROFF}
                               -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
                       DEPENDS ${flavour}_kvmenu ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                               ${PROJECT_SOURCE_DIR}/man/kvmenu.1
                               ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
                               ${PROJECT_SOURCE_DIR}/cmake/zip_texts.cmake
                       VERBATIM)
    add_custom_target(${flavour}_zip ALL DEPENDS ${zip})
  endforeach()
endif()

# The web site's zip, where Emscripten is installed to build it: a sub-build
# of this tree with Emscripten's toolchain.
if(DORERE_PACKAGE_WEB)
  set(web_toolchain /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
  find_program(DORERE_EMXX em++)
  if(NOT DORERE_EMXX OR NOT EXISTS ${web_toolchain})
    message(STATUS "The web zip kvmenu-${PROJECT_VERSION}-web.zip is skipped: install emscripten to make it")
  else()
    include(ExternalProject)
    set(web_dir ${CMAKE_BINARY_DIR}/web_site_build)
    # Emscripten's tools need Debian's Node modules.
    set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
    ExternalProject_Add(web_site
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${web_dir}
      CONFIGURE_COMMAND ${web_env} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${web_dir}
                        -DCMAKE_TOOLCHAIN_FILE=${web_toolchain} -DCMAKE_BUILD_TYPE=Release -DDORERE_TESTS=OFF
                        -DDORERE_WERROR=${DORERE_WERROR}
      BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build ${web_dir}
      INSTALL_COMMAND ""
      BUILD_ALWAYS TRUE)
    set(zip ${CMAKE_BINARY_DIR}/kvmenu-${PROJECT_VERSION}-web.zip)
    add_custom_command(OUTPUT ${zip}
                       COMMAND ${CMAKE_COMMAND} -DSITE=${web_dir}/site -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                               -DSTAGE=${CMAKE_BINARY_DIR}/web-zip -DZIP=${zip}
                               -DFOLDER=kvmenu-${PROJECT_VERSION}-web -P ${PROJECT_SOURCE_DIR}/cmake/web_zip.cmake
                       DEPENDS web_site ${PROJECT_SOURCE_DIR}/packaging/web/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
                               ${PROJECT_SOURCE_DIR}/cmake/web_zip.cmake ${PROJECT_SOURCE_DIR}/cmake/zip_texts.cmake
                       VERBATIM)
    add_custom_target(web_zip ALL DEPENDS ${zip})
  endif()
endif()

