/*
 * Enters app.exec() only after InitInstance succeeds; otherwise the process exits with 1.
 */
#include "CWinQorApp.h"

int main(int argc, char** argv) {
    CWinQorApp app(argc, argv);
    if (!app.InitInstance()) {
        return 1;
    }
    return app.exec();
}
