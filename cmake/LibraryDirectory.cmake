# Included by the install: sets library_directory, the library directory under the prefix
# being installed into. GNUInstallDirs chose the configured directory for the configured
# prefix and chooses differently for some others (lib/<multiarch> under /usr on Debian,
# lib under /usr/local), so an install into another prefix asks it again. A directory
# that was not its choice was given on purpose, and is kept.
function(gnu_library_directory prefix result)
  # An install script has a cache of its own, where GNUInstallDirs keeps its last answer.
  unset(CMAKE_INSTALL_LIBDIR CACHE)
  unset(_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX CACHE)
  set(CMAKE_INSTALL_PREFIX "${prefix}")
  include(GNUInstallDirs)
  set(${result} "${CMAKE_INSTALL_LIBDIR}" PARENT_SCOPE)
endfunction()

gnu_library_directory("${configured_prefix}" configured_default)
if(configured_library_directory STREQUAL configured_default)
  gnu_library_directory("${CMAKE_INSTALL_PREFIX}" library_directory)
else()
  set(library_directory "${configured_library_directory}")
endif()
