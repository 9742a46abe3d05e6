# The Debian packages, built by CPack (make package) from one build:
#   tavrinctl_VERSION-REVISION~debNN_ARCH.deb: the command-line tool with its manual
#     page, bash completion, plot script, udev rule, AppStream data and systemd units; no
#     toolkit, so that a board without a screen can have it;
#   tavrin_VERSION-REVISION~debNN_ARCH.deb: the window with its menu entry, icons, AppStream data and
#     catalogues, on top of tavrinctl.
# Each package's dependencies are those that dpkg-shlibdeps finds for its programs: the
# runtime libraries only.
#
# Every install() rule names the package it belongs to by its component: tavrinctl or
# tavrin, and tavrinctl_debian or tavrin_debian for the package's own documents (which a
# plain cmake --install leaves out). Each pair is a component group, and each group one
# package.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL tavrinctl tavrinctl_debian)
set(CPACK_COMPONENT_TAVRINCTL_GROUP tavrinctl)
set(CPACK_COMPONENT_TAVRINCTL_DEBIAN_GROUP tavrinctl)
if(TAVRIN_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL tavrin tavrin_debian)
  set(CPACK_COMPONENT_TAVRIN_GROUP tavrin)
  set(CPACK_COMPONENT_TAVRIN_DEBIAN_GROUP tavrin)
endif()

set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "The tavrin developers")
# The project has no public site or mail host yet: tavrin.invalid stands for it.
set(CPACK_PACKAGE_CONTACT "The tavrin developers <tavrin@tavrin.invalid>")
set(CPACK_DEBIAN_PACKAGE_SOURCE tavrin)
# Each Debian release gets a build of its own, VERSION-REVISION~deb12 or ~deb13, named
# after the release that it is built on (its /etc/os-release): a machine upgraded from
# 12 to 13 takes 13's build as the newer one, and neither is taken for the other. Where
# the release is not Debian's stable one (testing, another system) the revision stands
# alone. The revision counts the packagings of one VERSION: 0.2.0-1 was the last without
# a release suffix.
set(TAVRIN_DEB_REVISION 2)
function(tavrin_debian_release out_number out_codename)
  set(number "")
  set(codename unstable)
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
    foreach(line ${os_release})
      string(REGEX REPLACE "^([A-Z_]+)=\"?([^\"]*)\"?$" "\\1;\\2" pair "${line}")
      list(GET pair 0 key)
      list(GET pair 1 value)
      set(os_${key} "${value}")
    endforeach()
    if(os_ID MATCHES "^(debian|raspbian)$" AND os_VERSION_ID MATCHES "^[0-9]+$")
      set(number "${os_VERSION_ID}")
      set(codename "${os_VERSION_CODENAME}")
    endif()
  endif()
  set(${out_number} "${number}" PARENT_SCOPE)
  set(${out_codename} "${codename}" PARENT_SCOPE)
endfunction()
tavrin_debian_release(TAVRIN_DEBIAN_RELEASE TAVRIN_DEB_DISTRIBUTION)
if(TAVRIN_DEBIAN_RELEASE)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVRIN_DEB_REVISION}~deb${TAVRIN_DEBIAN_RELEASE})
else()
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVRIN_DEB_REVISION})
endif()
set(TAVRIN_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# What both descriptions say of the transmitter, in lines short enough for Debian's tools.
set(about_transmitter
  "Tavrin drives the Tavrin USB FM transmitter, a small FM broadcast"
  "transmitter with an RDS encoder that plugs into a USB port: it tunes the"
  "transmit frequency, stores the two presets, switches the transmit power,"
  "sends RDS programme-service text (also the title of the song that a media"
  "player is playing) and runs a power scan that finds the quietest channel"
  "and plots the measurements with gnuplot.")

set(CPACK_DEBIAN_TAVRINCTL_PACKAGE_NAME tavrinctl)
string(JOIN "\n" CPACK_DEBIAN_TAVRINCTL_DESCRIPTION
  "command-line tool for the Tavrin USB FM transmitter"
  ${about_transmitter}
  ""
  "The package holds the command-line tool tavrinctl, systemd units that"
  "put the title of the playing song on the radio (for a user's session, or"
  "from boot for players on the system bus), and a udev rule that lets the"
  "user at the seat and the group plugdev open the transmitter. It needs no"
  "desktop, so it suits a board without a screen.")
# The plot of a power scan needs gnuplot.
set(CPACK_DEBIAN_TAVRINCTL_PACKAGE_RECOMMENDS gnuplot)
# tavrin of the one-package layout held what tavrinctl holds now.
set(CPACK_DEBIAN_TAVRINCTL_PACKAGE_REPLACES "tavrin (<< ${TAVRIN_DEB_VERSION})")
set(CPACK_DEBIAN_TAVRINCTL_PACKAGE_BREAKS "tavrin (<< ${TAVRIN_DEB_VERSION})")
# The rule and the system unit need the maintainer scripts.
set(CPACK_DEBIAN_TAVRINCTL_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
    ${CMAKE_CURRENT_LIST_DIR}/postrm)

set(CPACK_DEBIAN_TAVRIN_PACKAGE_NAME tavrin)
string(JOIN "\n" CPACK_DEBIAN_TAVRIN_DESCRIPTION
  "control tool for the Tavrin USB FM transmitter"
  ${about_transmitter}
  ""
  "The package holds the window tavrin with its menu entry; the command-line"
  "tool and the udev rule come with tavrinctl.")
# The window opens the transmitter by the rule and plots with the plot script.
set(CPACK_DEBIAN_TAVRIN_PACKAGE_DEPENDS "tavrinctl (= ${TAVRIN_DEB_VERSION})")
# GTK draws the tick of a check box with the SVG loader.
set(CPACK_DEBIAN_TAVRIN_PACKAGE_RECOMMENDS "gnuplot, librsvg2-common")
include(CPack)

# A file installed without a component would be left out of both packages without a
# word: catch it when the build is configured.
function(tavrin_check_install_components)
  get_cmake_property(components COMPONENTS)
  if("Unspecified" IN_LIST components)
    message(FATAL_ERROR "An install() rule has no COMPONENT: give it the package it belongs "
                        "to (tavrinctl or tavrin; see packaging/package.cmake).")
  endif()
endfunction()
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tavrin_check_install_components)
endif()
