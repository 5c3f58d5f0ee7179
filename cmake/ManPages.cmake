# The programs' man pages, made by help2man from their --help.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is not installed, and the man pages of ovix and ovix-sim are made with it: "
                      "run scripts/install-deps (or apt-get install help2man)")
endif()

set(man_page_directory ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_page_directory})
# ovix loads the library, which logs from the moment it loads: a build writes no records.

set(man_pages)
function(add_man_page program summary)
  set(page ${man_page_directory}/${program}.1)
  # The programs have no --version: the project's version stands in.
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env OVIX_LOG=off
            ${HELP2MAN} --no-info --name=${summary} --version-string=${PROJECT_VERSION} --output=${page}
            $<TARGET_FILE:${program}>
    DEPENDS ${program}
    COMMENT "Making the man page of ${program}"
    VERBATIM)
  set(man_pages ${man_pages} ${page} PARENT_SCOPE)
endfunction()

add_man_page(ovix "the Ovix tax token and the tax service proxy from the command line")
add_man_page(ovix-sim "a simulated Ovix tax token and tax service proxy")
add_custom_target(man_pages ALL DEPENDS ${man_pages})
