# Installs into the GNU directories of the prefix. `cmake --install BUILD --prefix DIR`
# may choose the prefix after configuring, so nothing installed names the configured one.
include(CMakePackageConfigHelpers)

# The directories an install creates are the system's, not the installing shell's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ovixbase EXPORT OvixBaseTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ovixbase.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ovix ovix-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# udev reads the rules that packages bring from lib/udev/rules.d of the prefix /usr,
# whatever the library directory is; /etc/udev/rules.d is the administrator's.
install(FILES ${PROJECT_SOURCE_DIR}/udev/60-ovix-token.rules DESTINATION lib/udev/rules.d)

# The pkg-config file names its prefix, which is known only once installing starts.
set(pkg_config_file ${CMAKE_BINARY_DIR}/pkgconfig/ovixbase.pc)
install(CODE "
  block()
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/ovixbase.pc.in\" \"${pkg_config_file}\" @ONLY)
  endblock()")
install(FILES ${pkg_config_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# find_package(OvixBase) and the target OvixBase::ovixbase. The library takes libcrypto
# as its own private link, so a client needs nothing else.
set(package_directory ${CMAKE_INSTALL_LIBDIR}/cmake/OvixBase)
set(package_files ${CMAKE_BINARY_DIR}/cmake-package)
install(EXPORT OvixBaseTargets NAMESPACE OvixBase:: DESTINATION ${package_directory})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OvixBaseConfig.cmake.in
  ${package_files}/OvixBaseConfig.cmake INSTALL_DESTINATION ${package_directory})
# The SONAME changes with the major version only.
write_basic_package_version_file(${package_files}/OvixBaseConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${package_files}/OvixBaseConfig.cmake ${package_files}/OvixBaseConfigVersion.cmake
  DESTINATION ${package_directory})
