# Installation into the XDG places (cmake --install) and the Debian package (cpack).
include(GNUInstallDirs)

set(QUILLMERE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# Debian keeps user units under /usr/lib/systemd/user, whatever the library folder.
set(QUILLMERE_USER_UNIT_DIR lib/systemd/user CACHE STRING "Folder of systemd user units, under the prefix")

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quillmere_sound)
  # Where the program looks for it, relative to itself (src/app/assets/CMakeLists.txt).
  install(TARGETS quillmere_sound LIBRARY DESTINATION ${QUILLMERE_SOUND_MODULE_INSTALL_DIR})
endif()
install(FILES ${QUILLMERE_PACKAGING_DIR}/${QUILLMERE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLMERE_PACKAGING_DIR}/${QUILLMERE_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${QUILLMERE_PACKAGING_DIR}/${QUILLMERE_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/packaging/${QUILLMERE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${QUILLMERE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(TARGET quillmere-server)
  # The service names the server by the prefix it is installed under, known only then (cpack
  # installs under its own prefix).
  install(CODE "
    set(QUILLMERE_SERVER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillmere-server\")
    configure_file(\"${QUILLMERE_PACKAGING_DIR}/quillmere-server.service.in\"
      \"${PROJECT_BINARY_DIR}/packaging/quillmere-server.service\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/packaging/quillmere-server.service
    ${QUILLMERE_PACKAGING_DIR}/quillmere-server.socket
    DESTINATION ${QUILLMERE_USER_UNIT_DIR})
endif()

# The Debian package: quillmere_<version>_<arch>.deb with both programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_CONTACT "The Quillmere developers <developers@quillmere.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "to-do list that helps you start tasks in small steps")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "to-do list that helps you start tasks in small steps
 Quillmere is a desktop to-do application (Chinese interface) for people who
 find it hard to start tasks: it breaks a task into small first steps with an
 AI chat service, runs focus sessions and pays points for finished work.
 .
 The package holds the application and its task server. Each user's local
 server is started by systemd on the first connection to 127.0.0.1:8420.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link, as dpkg-shlibdeps finds them; and what they load at run time,
# which it cannot see: the QML modules the screens import, the SQLite driver, the fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml, \
qml6-module-qtqml-workerscript, qml6-module-qtqml-models, qml6-module-qt5compat-graphicaleffects, \
libqt6sql6-sqlite, fonts-noto-cjk, fonts-noto-color-emoji, fonts-material-design-icons-iconfont")
# The session token goes to the desktop's Secret Service; without one the user logs in each time.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${QUILLMERE_PACKAGING_DIR}/postinst ${QUILLMERE_PACKAGING_DIR}/prerm ${QUILLMERE_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
