# What an installation holds: the program, its manual page, its bash
# completion and, as Debian lays them out, the copyright and the changelog. Texts are compressed the
# way Debian wants them: at the highest level, without a timestamp.
include(GNUInstallDirs)

install(TARGETS kvmenu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(GZIP gzip)
find_program(SHELL_FOR_GZIP sh)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kvmenu)
if(GZIP AND SHELL_FOR_GZIP)
  foreach(text man/kvmenu.1 packaging/changelog)
    get_filename_component(name ${text} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
                       COMMAND ${SHELL_FOR_GZIP} -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${GZIP}
                               ${PROJECT_SOURCE_DIR}/${text} ${CMAKE_BINARY_DIR}/${name}.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/${text}
                       VERBATIM)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/kvmenu.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/kvmenu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})
else()
  install(FILES man/kvmenu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/changelog DESTINATION ${doc_dir})
endif()
install(FILES packaging/copyright DESTINATION ${doc_dir})
install(FILES packaging/bash-completion/kvmenu DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
