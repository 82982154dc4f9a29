# What `cmake --install` puts where (GNUInstallDirs), for packagers and for scripts/release: the
# program, its manual page and its bash, zsh and fish completions (component "program"), the
# README and the licence (component "doc").
include(GNUInstallDirs)

install(TARGETS brenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# The manual page and the completion scripts are written at build time from the command tree by
# a program linked with it (src/share_files.cpp), so they cannot drift from --help. A cross build
# cannot run that program: its release is the executable alone.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(share_files src/share_files.cpp)
  target_compile_options(share_files PRIVATE ${BRENVIK_WARNINGS})
  target_link_libraries(share_files PRIVATE brenvik_cmd)

  set(share_dir ${CMAKE_BINARY_DIR}/share)
  set(man_page ${share_dir}/man/man1/brenvik.1)
  set(bash_completion ${share_dir}/bash-completion/completions/brenvik)
  set(zsh_completion ${share_dir}/zsh/site-functions/_brenvik)
  set(fish_completion ${share_dir}/fish/vendor_completions.d/brenvik.fish)
  add_custom_command(
    OUTPUT ${man_page} ${bash_completion} ${zsh_completion} ${fish_completion}
    COMMAND share_files ${share_dir}
    DEPENDS share_files
    COMMENT "Writing the manual page and the shell completions"
    VERBATIM)
  add_custom_target(brenvik_share_files ALL
    DEPENDS ${man_page} ${bash_completion} ${zsh_completion} ${fish_completion})

  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${bash_completion}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)
  install(FILES ${zsh_completion}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions COMPONENT program)
  install(FILES ${fish_completion}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT program)
endif()
