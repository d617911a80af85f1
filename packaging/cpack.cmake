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
  # The installer's script is ours (NSIS.template.in beside this file): 64-bit, Unicode,
  # under Program Files, refusing to go on while the program runs, with a complete
  # uninstall entry and nothing left after the uninstall but the user's own aliases.
  list(PREPEND CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
  set(CPACK_NSIS_DISPLAY_NAME ${TABLECLIP_PRODUCT_NAME})
  set(CPACK_NSIS_PACKAGE_NAME ${TABLECLIP_PRODUCT_NAME})
  set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/app/tableclip.ico)
  set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/app/tableclip.ico)
  set(CPACK_TABLECLIP_VENDOR ${TABLECLIP_VENDOR})
  set(CPACK_TABLECLIP_COPYRIGHT ${TABLECLIP_COPYRIGHT})
  set(CPACK_TABLECLIP_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  # The licence page shows the deployed LICENSE.txt (scripts/build-windows.sh writes it
  # from LICENSE, with the byte order mark the page needs for its Japanese).
  if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
    set(CPACK_TABLECLIP_LICENSE ${CMAKE_BINARY_DIR}/deploy/tableclip/LICENSE.txt)
  else()
    set(CPACK_TABLECLIP_LICENSE "")
  endif()
  # Stripped already: the deployed folder is (scripts/build-windows.sh).
  set(CPACK_STRIP_FILES OFF)
endif()
include(CPack)
