# Installs the bash completion where bash-completion looks for it: its own completions folder,
# taken relative to its prefix so that it lands under the prefix being installed to (on Debian,
# share/bash-completion/completions), which bash-completion searches in every XDG data folder.
find_package(PkgConfig QUIET)
set(QOR_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(BASH_COMPLETION_DIR bash-completion completionsdir)
  pkg_get_variable(BASH_COMPLETION_PREFIX bash-completion prefix)
  if(BASH_COMPLETION_DIR AND BASH_COMPLETION_PREFIX
     AND BASH_COMPLETION_DIR MATCHES "^${BASH_COMPLETION_PREFIX}/(.+)$")
    set(QOR_COMPLETIONS_DIR ${CMAKE_MATCH_1})
  endif()
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qor DESTINATION ${QOR_COMPLETIONS_DIR})
