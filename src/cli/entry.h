// The command's body, behind the platform's entry point: its arguments arrive in UTF-8.
#pragma once

int FlashMain(int argc, char** argv);
