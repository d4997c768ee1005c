# Installs the desktop program and the command-line program with their manual pages, and
# describes the Debian package that carries them. Included last, once every target is defined.
include(GNUInstallDirs)

set(ZR_APP_ID org.zrutility.ZRUtility)
set(ZR_DATA ${PROJECT_SOURCE_DIR}/data)
# A native Debian package: the project packages itself, so the version is the project's, with
# no Debian revision, and data/debian/changelog is the package's changelog.
set(ZR_PACKAGE zr-utility)

set(ZR_PROGRAMS zr-utility zr-reader)

install(TARGETS ${ZR_PROGRAMS}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    BUNDLE DESTINATION .)

# A stripped install (CPack's) also drops the compiler's notes, as Debian's own packages do.
if(UNIX AND NOT APPLE AND CMAKE_OBJCOPY)
    foreach(program IN LISTS ZR_PROGRAMS)
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                    RESULT_VARIABLE failed)
                if(failed)
                    message(FATAL_ERROR \"objcopy failed on ${program}\")
                endif()
            endif()")
    endforeach()
endif()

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

# The first line of the Debian changelog and the title line of each manual page name the version:
# a release that forgets one of them stops here rather than shipping it stale.
file(STRINGS ${ZR_DATA}/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${ZR_PACKAGE} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/debian/changelog does not begin with the entry for "
                        "${ZR_PACKAGE} ${PROJECT_VERSION}")
endif()
foreach(program IN LISTS ZR_PROGRAMS)
    file(STRINGS ${ZR_DATA}/man/${program}.1 title REGEX "^\\.TH ")
    if(NOT title MATCHES "\"${ZR_PACKAGE} ${PROJECT_VERSION}\"")
        message(FATAL_ERROR "data/man/${program}.1 does not name ${ZR_PACKAGE} ${PROJECT_VERSION}")
    endif()
endforeach()

# Manual pages and the Debian changelog are installed compressed, as Debian wants them: gzip -9,
# without the name and time stamp that would make every build differ.
if(UNIX)
    find_program(ZR_GZIP gzip)
    if(NOT ZR_GZIP)
        message(FATAL_ERROR "gzip is needed to compress the manual pages")
    endif()
    set(compressed_dir ${PROJECT_BINARY_DIR}/compressed)
    set(compressed)
    function(zr_compress source name)
        add_custom_command(OUTPUT ${compressed_dir}/${name}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${compressed_dir}/${name}
            COMMAND ${ZR_GZIP} -9nf ${compressed_dir}/${name}
            DEPENDS ${source}
            COMMENT "Compressing ${name}"
            VERBATIM)
        set(compressed ${compressed} ${compressed_dir}/${name}.gz PARENT_SCOPE)
    endfunction()

    foreach(program IN LISTS ZR_PROGRAMS)
        zr_compress(${ZR_DATA}/man/${program}.1 ${program}.1)
        install(FILES ${compressed_dir}/${program}.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    zr_compress(${ZR_DATA}/debian/changelog changelog)
    add_custom_target(zr-compressed-docs ALL DEPENDS ${compressed})

    set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${ZR_PACKAGE})
    install(FILES ${compressed_dir}/changelog.gz ${ZR_DATA}/debian/copyright
        DESTINATION ${docdir})

    install(FILES ${ZR_DATA}/bash-completion/zr-reader
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    # Alerting rules on the figures of zr-reader --metrics, for a Prometheus server's rule_files.
    install(FILES ${ZR_DATA}/prometheus/zr-reader.rules.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zr-reader/prometheus)
    # A fleet's PostgreSQL database: the tables made once by their owner, and the grants of
    # collectors and of readers of records, for psql.
    install(FILES ${ZR_DATA}/postgresql/setup.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zr-reader/postgresql)
endif()

# The nightly upload of each reader: systemd template units, left disabled, and the system user
# they run as. Units and sysusers.d live under lib/ whatever the libraries' folder is.
if(UNIX AND NOT APPLE)
    install(FILES ${ZR_DATA}/systemd/zr-upload@.service ${ZR_DATA}/systemd/zr-upload@.timer
        DESTINATION lib/systemd/system)
    install(FILES ${ZR_DATA}/systemd/zr-reader.sysusers
        DESTINATION lib/sysusers.d RENAME zr-reader.conf)
    # A drop-in that points the nightly collects at a database: an example, commented out.
    install(FILES ${ZR_DATA}/systemd/database.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZR_PACKAGE}/examples)
    # The package creates the user at installation, not only at the next boot.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZR_DATA}/debian/postinst ${ZR_DATA}/debian/postrm)
endif()

# The target "shipped" builds what the package ships and nothing more (scripts/package). CPack
# and `cmake --install` take the files a build left, so they build nothing themselves: not the
# tests and benchmarks that "all" holds.
add_custom_target(shipped)
add_dependencies(shipped ${ZR_PROGRAMS})
if(TARGET zr-compressed-docs)
    add_dependencies(shipped zr-compressed-docs)
endif()
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ZR_PACKAGE_MAINTAINER "ZR Utility developers <maintainers@zrutility.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME ${ZR_PACKAGE})
set(CPACK_PACKAGE_VENDOR "ZR Utility developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configure a ZR data-collecting reader and upload its records")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description under the summary line.
set(description
    "ZR Utility talks to a ZR data-collecting reader on a serial line (9600 baud,
8N1): it identifies the reader, reads and writes its identifiers, reads and
sets its clock, switches its modes, sets its storage parameters, clears it,
and uploads its stored records into a text file.

The package holds two programs. zr-utility is the desktop window, with a
terminal window that gives a raw view of the line for diagnostics. zr-reader
does the same operations from the command line, for scripts and for nightly
uploads from cron or a systemd timer.")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
# dpkg-shlibdeps finds the Qt libraries the programs link. Wayland sessions need Qt's plugin
# for it, and the windows' fonts are best matched by Liberation. zr-reader collects into SQLite
# and PostgreSQL through Qt's drivers for them, loaded when a collect names a database.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
