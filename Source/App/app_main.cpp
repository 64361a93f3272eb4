/* RyxAv1EncApp: the command-line encoder. */
#include "app_encode.h"

int main(int argc, char *argv[]) { return run_encoder_app(argc, argv); }
