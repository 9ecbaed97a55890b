# Run by CPack once the packages are made: CPack gives a package with a
# shared library postinst and postrm scripts that call ldconfig, which
# Debian has replaced by a dpkg trigger since glibc 2.24. libquorvel0 is
# made again with the trigger in place of the scripts.
foreach(Package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(Name "${Package}" NAME)
  if(NOT Name MATCHES "^libquorvel0_")
    continue()
  endif()
  set(Tree "${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-trigger")
  file(REMOVE_RECURSE "${Tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${Package}" "${Tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${Tree}/DEBIAN/postinst" "${Tree}/DEBIAN/postrm")
  file(WRITE "${Tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  file(CHMOD "${Tree}/DEBIAN/triggers" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${Tree}" "${Package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${Tree}")
endforeach()
