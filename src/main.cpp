#include "startup.h"

int main(int argc, char** argv) { return melvora::run_app(argc, argv); }
