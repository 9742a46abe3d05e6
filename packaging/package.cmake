# The Debian package, built by CPack (make package). Its dependencies are those that
# dpkg-shlibdeps finds for the installed programs: the runtime libraries only.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "The tavrin developers")
# The project has no public site or mail host yet: tavrin.invalid stands for it.
set(CPACK_PACKAGE_CONTACT "The tavrin developers <tavrin@tavrin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control tool for the Tavrin USB FM transmitter")
# The extended description, in lines short enough for Debian's tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tavrin drives the Tavrin USB FM transmitter, a small FM broadcast"
  "transmitter with an RDS encoder that plugs into a USB port: it tunes the"
  "transmit frequency, stores the two presets, switches the transmit power,"
  "sends RDS programme-service text (also the title of the song that a media"
  "player is playing) and runs a power scan that finds the quietest channel"
  "and plots the measurements with gnuplot."
  ""
  "The package holds the window tavrin with its menu entry, the command-line"
  "tool tavrinctl, and a udev rule that lets the user at the seat open the"
  "transmitter.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(TAVRIN_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plot of a power scan needs gnuplot; GTK draws the tick of a check box with the SVG
# loader.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot, librsvg2-common")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything a plain install brings, and the Debian documents.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
