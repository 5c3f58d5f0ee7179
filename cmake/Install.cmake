# Installs into the GNU directories of the prefix. `cmake --install BUILD --prefix DIR`
# may choose the prefix after configuring, so nothing installed names the configured one,
# and the library directory, which GNUInstallDirs derives from the prefix, is chosen
# when installing (cmake/LibraryDirectory.cmake).
include(CMakePackageConfigHelpers)

# The directories an install creates are the system's, not the installing shell's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(CODE "
  set(configured_prefix \"${CMAKE_INSTALL_PREFIX}\")
  set(configured_library_directory \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_SYSTEM_NAME \"${CMAKE_SYSTEM_NAME}\")
  set(CMAKE_SIZEOF_VOID_P \"${CMAKE_SIZEOF_VOID_P}\")
  set(CMAKE_LIBRARY_ARCHITECTURE \"${CMAKE_LIBRARY_ARCHITECTURE}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/LibraryDirectory.cmake\")" ALL_COMPONENTS)
# Read by each rule when it installs.
set(library_directory "\${library_directory}")

install(TARGETS ovixbase LIBRARY DESTINATION ${library_directory})
install(FILES ${PROJECT_SOURCE_DIR}/include/ovixbase.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(OVIX_BUILD_TOOLS)
  install(TARGETS ovix ovix-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# udev reads the rules that packages bring from lib/udev/rules.d of the prefix /usr,
# whatever the library directory is; /etc/udev/rules.d is the administrator's.
install(FILES ${PROJECT_SOURCE_DIR}/udev/60-ovix-token.rules DESTINATION lib/udev/rules.d)

# The pkg-config file names its prefix, and the CMake package the way from its own folder
# to the prefix: both are written once the install knows where it goes.
set(pkg_config_file ${CMAKE_BINARY_DIR}/pkgconfig/ovixbase.pc)
set(package_files ${CMAKE_BINARY_DIR}/cmake-package)
set(package_directory ${library_directory}/cmake/OvixBase)
install(CODE "
  block()
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/ovixbase.pc.in\" \"${pkg_config_file}\" @ONLY)
    file(RELATIVE_PATH package_to_prefix \"\${CMAKE_INSTALL_PREFIX}/${package_directory}\" \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/OvixBaseConfig.cmake.in\" \"${package_files}/OvixBaseConfig.cmake\" @ONLY)
  endblock()")
install(FILES ${pkg_config_file} DESTINATION ${library_directory}/pkgconfig)

# find_package(OvixBase) and the target OvixBase::ovixbase. The library takes libcrypto
# as its own private link, so a client needs nothing else.
# The SONAME changes with the major version only.
write_basic_package_version_file(${package_files}/OvixBaseConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${package_files}/OvixBaseConfig.cmake ${package_files}/OvixBaseConfigVersion.cmake
  DESTINATION ${package_directory})
