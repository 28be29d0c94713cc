# The Debian package (scripts/package.sh): the programs and everything `cmake --install`
# puts under /usr, depending only on the Debian 12 libraries the programs load at run time.
set(CPACK_PACKAGE_NAME stickmend)
set(CPACK_PACKAGE_VENDOR "The Stickmend developers")
set(CPACK_PACKAGE_CONTACT "The Stickmend developers <stickmend@stickmend.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recover deleted and lost files from FAT volumes")
set(CPACK_PACKAGE_DESCRIPTION
  "Stickmend recovers files from FAT12, FAT16 and FAT32 volumes on USB sticks and memory\ncards: after a card was formatted, a folder deleted or a stick damaged. It never writes\nthe volume it recovers from. The package holds the Qt program stickmend and the\ncommand-line front end stickmend-cli.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://stickmend.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6widgets6 (>= 6.4), libqt6svg6 (>= 6.4), libqt6dbus6 (>= 6.4), qt6-qpa-plugins, libblkid1, libjpeg62-turbo, libpng16-16, libexif12, zlib1g, libstdc++6 (>= 12), libc6 (>= 2.36)")
# udisks2 lets a desktop user open a stick without root (after a password prompt).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosfstools, mtools")
set(CPACK_STRIP_FILES ON)
include(CPack)
