# Installs the program as a desktop application and describes its Debian package.
include(GNUInstallDirs)

set(ZR_APP_ID org.zrutility.ZRUtility)
set(ZR_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS zr-utility
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    BUNDLE DESTINATION .)

# The menu entry, the software-centre description and the icon, where freedesktop.org desktops
# look for them.
if(UNIX AND NOT APPLE)
    install(FILES ${ZR_DATA}/${ZR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${ZR_DATA}/${ZR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${ZR_DATA}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

set(ZR_PACKAGE_MAINTAINER "ZR Utility developers <maintainers@zrutility.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME zr-utility)
set(CPACK_PACKAGE_VENDOR "ZR Utility developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configure a ZR data-collecting reader and upload its records")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The long description under the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZR Utility talks to a ZR data-collecting reader on a serial line (9600 baud,
8N1): it identifies the reader, reads and writes its identifiers, reads and
sets its clock, switches its modes, sets its storage parameters, clears it,
and uploads its stored records into a text file. A terminal window gives a
raw view of the line for diagnostics.")
# dpkg-shlibdeps finds the Qt libraries the program links. Wayland sessions need Qt's plugin
# for it, and the windows' fonts are best matched by Liberation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
