// Resource numbers of the converter's windows and controls.
#pragma once

// Icons
#define IDR_MAINFRAME 128  // the program icon

// About box
#define IDD_ABOUT 140
#define IDC_ABOUT_HELP 1016     // "Help" button
#define IDC_ABOUT_PRODUCT 1052  // product caption
#define IDC_ABOUT_VERSION 1053  // version line
#define IDC_ABOUT_WEBSITE 1054  // link to the maker's web site
#define IDC_ABOUT_EMAIL 1055    // link to the maker's support address
