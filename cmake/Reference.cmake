# The manual pages and shell completions, written by the built programs from their own
# command trees, so that every command and option appears in them by itself.
set(reference_directory ${CMAKE_BINARY_DIR}/reference)
set(man_page_directory ${reference_directory}/man)
set(man_pages_made ${reference_directory}/man.stamp)
# The programs load or link the library, which logs from the moment it loads: a build
# writes no records.
set(quiet ${CMAKE_COMMAND} -E env OVIX_LOG=off)

# Made afresh each time, so that a command taken away takes its page with it.
add_custom_command(OUTPUT ${man_pages_made}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${man_page_directory}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_page_directory}
  COMMAND ${quiet} $<TARGET_FILE:ovix> manual ${man_page_directory}
  COMMAND ${quiet} $<TARGET_FILE:ovix-sim> manual ${man_page_directory}
  COMMAND ${CMAKE_COMMAND} -E touch ${man_pages_made}
  DEPENDS ovix ovix-sim
  COMMENT "Writing the manual pages of ovix and ovix-sim"
  VERBATIM)

set(completions)
function(add_completion shell file)
  set(script ${reference_directory}/completion/${shell}/${file})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${reference_directory}/completion/${shell}
    COMMAND ${quiet} sh -c "\"$0\" completion \"$1\" > \"$2\"" $<TARGET_FILE:ovix> ${shell} ${script}
    DEPENDS ovix
    COMMENT "Writing ovix's ${shell} completion"
    VERBATIM)
  set(completions ${completions} ${script} PARENT_SCOPE)
endfunction()
add_completion(bash ovix)
add_completion(zsh _ovix)
add_completion(fish ovix.fish)

add_custom_target(reference ALL DEPENDS ${man_pages_made} ${completions})

install(DIRECTORY ${man_page_directory}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
# Where each shell looks for the completions that packages bring.
install(FILES ${reference_directory}/completion/bash/ovix DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${reference_directory}/completion/zsh/_ovix DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${reference_directory}/completion/fish/ovix.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
