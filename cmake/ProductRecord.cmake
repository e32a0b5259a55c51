# The product's record: its title, version text and the publisher's entries, kept once for the
# version header, the Windows version resource, the desktop entry and the metainfo.
set(GLOWDANCE_TITLE "Glowdance")
set(GLOWDANCE_VERSION_TEXT "1.00.0001")
set(GLOWDANCE_FILE_DESCRIPTION "Glowdance with Num/Caps/Scroll lock keys")
set(GLOWDANCE_INTERNAL_NAME "Glowdance")
set(GLOWDANCE_PRODUCT_NAME "Glowdance")
set(GLOWDANCE_COMPANY "The Glowdance developers")
set(GLOWDANCE_COPYRIGHT "Copyright (C) 2001 The Glowdance developers")
set(GLOWDANCE_COMMENTS "Plays a light show on the keyboard's Num, Caps and Scroll Lock lights")
set(GLOWDANCE_WEB_ADDRESS "https://glowdance.example.org/")
set(GLOWDANCE_APP_ID "org.example.Glowdance")
