// Resource ids of tendwell.exe. Plain #defines only: tendwell.rc includes this file too.
#pragma once

#define IDS_APP_TITLE 103 // string: the window title
#define IDD_ABOUTBOX 103  // dialog: the about box
#define IDM_ABOUT 104     // command: show the about box
#define IDM_EXIT 105      // command: destroy the window, which ends the program
#define IDI_TENDWELL 108  // icon group: the application icon
#define IDC_TENDWELL 109  // string "SIMOBSWND", the menu and the accelerator table
#define IDC_STATIC -1
