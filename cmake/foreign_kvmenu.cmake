# kvmenu built once more with another toolchain (Windows, another processor
# or word size), as a sub-build of this tree: one configure of this tree can
# then run its end-to-end tests against that build, or package it.
include(ExternalProject)

# Adds the target `name` that builds a static, release kvmenu with the
# toolchain file `toolchain` (none: the machine's own compiler, for a build
# whose own toolchain makes no program of this machine), and sets
# `path_var` to the binary it writes.
function(dorere_foreign_kvmenu name toolchain path_var)
  set(binary_dir ${CMAKE_BINARY_DIR}/${name})
  set(binary ${binary_dir}/kvmenu)
  set(toolchain_args)
  if(toolchain)
    file(STRINGS ${toolchain} windows_system REGEX "CMAKE_SYSTEM_NAME Windows")
    if(windows_system)
      set(binary ${binary}.exe)
    endif()
    set(toolchain_args -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS ${toolchain_args} -DCMAKE_BUILD_TYPE=Release -DDORERE_TESTS=OFF
               -DDORERE_STATIC=ON -DDORERE_WERROR=${DORERE_WERROR} -DCMAKE_EXE_LINKER_FLAGS=-s
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target kvmenu
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${binary})
  set(${path_var} ${binary} PARENT_SCOPE)
endfunction()
