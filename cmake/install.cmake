# `make install` / `cmake --install build [--prefix DIR]`: the two commands in
# bin/, the host and decoder libraries and the plug-in in lib/, a manual page
# per command in share/man/man1/ (made from man/*.1.txt by
# man/text_to_man.py) and the bash completions in
# share/bash-completion/completions/. Every installed program and library
# finds its neighbours through an $ORIGIN-relative run path, and vardek loads
# lib/libvardek.so beside its bin/, so the tree works wherever it is put.
# Included by the top-level CMakeLists.txt after the components (not for the
# Windows cross builds).
find_package(Python3 COMPONENTS Interpreter)

set(VARDEK_MAN_PAGES vardek takwrite)
set(VARDEK_MAN_OUTPUTS)
if(Python3_Interpreter_FOUND)
  foreach(page IN LISTS VARDEK_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/man/${page}.1.txt)
    set(output ${CMAKE_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/man/text_to_man.py ${source} ${output}
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/man/text_to_man.py
      COMMENT "Writing the ${page}(1) manual page"
      VERBATIM)
    list(APPEND VARDEK_MAN_OUTPUTS ${output})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${VARDEK_MAN_OUTPUTS})
endif()

# The libraries look beside themselves, the programs in ../lib.
set_target_properties(bass tak_deco_lib vardek PROPERTIES INSTALL_RPATH "\$ORIGIN")
set_target_properties(vardek_cli takwrite PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib")

install(TARGETS vardek_cli takwrite RUNTIME DESTINATION bin)
install(TARGETS bass tak_deco_lib vardek LIBRARY DESTINATION lib)
if(VARDEK_MAN_OUTPUTS)
  install(FILES ${VARDEK_MAN_OUTPUTS} DESTINATION share/man/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/completion/vardek ${PROJECT_SOURCE_DIR}/completion/takwrite
        DESTINATION share/bash-completion/completions)
