# The Debian package (on Windows the zip and the installer, below): `cpack` in the build
# directory writes tableclip_<version>_<arch>.deb,
# installing under /usr what `cmake --install` installs, with the library packages it
# needs found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tableclip)
set(CPACK_PACKAGE_VENDOR tableclip)
set(CPACK_PACKAGE_CONTACT "tableclip maintainers <maintainers@tableclip.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Japanese glyphs for the window's captions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # Windows: a zip of the deployed folder (scripts/build-windows.sh: tableclip.exe, its
  # DLLs, Qt's plugins, sample/) and an NSIS installer of the same folder, with a Start
  # menu entry and an uninstaller.
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  set(CPACK_INSTALLED_DIRECTORIES "${CMAKE_BINARY_DIR}/deploy/tableclip;.")
  set(CPACK_PACKAGE_FILE_NAME tableclip-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY tableclip)
  set(CPACK_PACKAGE_EXECUTABLES tableclip Tableclip)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_DISPLAY_NAME Tableclip)
  set(CPACK_NSIS_PACKAGE_NAME Tableclip)
  set(CPACK_NSIS_INSTALLED_ICON_NAME tableclip.exe)
  set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/app/tableclip.ico)
  set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/app/tableclip.ico)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_STRIP_FILES OFF)
endif()
include(CPack)
