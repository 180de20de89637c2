// Resource numbers of the converter's windows and controls.
#pragma once

// Icons
#define IDR_MAINFRAME 128  // the program icon
#define IDI_REMOVE 130  // "Remove"
#define IDI_ADD_FOLDER 131  // "Add Folder"
#define IDI_SETTINGS 132  // "Settings"
#define IDI_START 134  // "Start Converting"
#define IDI_ADD_FILES 135  // "Add File(s)"
#define IDI_ABOUT 137  // the About button
#define IDI_STOP 150  // "Stop Converting"
#define IDI_HELP 151  // the About box's "Help"

// About box
#define IDD_ABOUT 140
#define IDC_ABOUT_HELP 1016  // "Help" button
#define IDC_ABOUT_PRODUCT 1052  // product caption
#define IDC_ABOUT_VERSION 1053  // version line
#define IDC_ABOUT_WEBSITE 1054  // link to the maker's web site
#define IDC_ABOUT_EMAIL 1055  // link to the maker's support address

// Settings sheets: pages of "Image Settings" and "PDF Settings", and the
// PostScript settings dialog. Control ids are per page: pages reuse them.
#define IDD_JPG 143
#define IDD_COMN 144
#define IDD_BMPP 145
#define IDD_TIFF 146
#define IDD_PNG 147
#define IDD_GIF 148
#define IDD_PCX 149
#define IDD_TGA 162
#define IDD_JP2 163
#define IDD_JPC 164
#define IDD_RAS 165
#define IDD_SECURITY 170
#define IDD_STAMP 171
#define IDD_INFO 172
#define IDD_PS_SETTINGS 174

#define IDC_INTRODUCE 1035  // introduction text of every format page
#define IDC_JPG_COLOR 1031
#define IDC_BMP_COLOR 1036
#define IDC_GIF_COLOR 1037
#define IDC_PCX_COLOR 1038
#define IDC_PNG_COLOR 1039
#define IDC_TIF_COLOR 1040
#define IDC_TGA_COLOR 1050
#define IDC_RAS_COLOR 1051
#define IDC_JPC_COLOR 1052
#define IDC_JP2_COLOR 1053
#define IDC_QUALITY 1041  // JPEG page: quality track bar
#define IDC_QUALITY_VALUE 1042  // JPEG and TIFF pages: the number beside it
#define IDC_COMPRESS 1030  // TIFF page: compression list
#define IDC_TIF_QUALITY 1032  // TIFF page: quality track bar
#define IDC_TIF_QUALITY_LABEL 1062
#define IDC_MULTIPAGE 1043

#define IDC_RESIZE 1023
#define IDC_WIDTH 1024
#define IDC_HEIGHT 1025
#define IDC_WIDTH_LABEL 1060
#define IDC_HEIGHT_LABEL 1061
#define IDC_XDPI 1063
#define IDC_YDPI 1064
#define IDC_ROTATE 1033
#define IDC_EACH 1034

#define IDC_ENCRYPT 1017
#define IDC_USER_PASSWORD 1018
#define IDC_OWNER_PASSWORD 1019
#define IDC_LEVEL_40 1020
#define IDC_LEVEL_128 1021
#define IDC_PRINTING 1022
#define IDC_CHANGING 1023
#define IDC_COPYING 1024
#define IDC_FORMS 1028

#define IDC_TITLE 1013
#define IDC_SUBJECT 1014
#define IDC_AUTHOR 1015
#define IDC_KEYWORDS 1016
#define IDC_CREATOR 1017
#define IDC_PRODUCER 1020

#define IDC_TEXT_STAMP 1031
#define IDC_STAMP_TEXT 1032
#define IDC_STAMP_SIZE 1033
#define IDC_STAMP_POSITION 1034
#define IDC_STAMP_ROTATE 1035
#define IDC_STAMP_COLOR 1036
#define IDC_STAMP_OFFX 1037
#define IDC_STAMP_OFFY 1038
#define IDC_STAMP_SWATCH 1039
#define IDC_STAMP_BACKGROUND 1041

#define IDC_PAPER_SIZE 1136
#define IDC_PAPER_WIDTH 1074
#define IDC_PAPER_HEIGHT 1075
#define IDC_PS_LEVEL 1076
#define IDC_EXPAND 1139
#define IDC_SHRINK 1141
#define IDC_CENTER 1142
#define IDC_DUPLEX 1143
