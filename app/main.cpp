// boardterm: a terminal and control panel for one networked microcontroller board.
#include "app/TForm1.h"
#include "platform/ErrorBox.h"

#include <QCoreApplication>

int main(int Argc, char** Argv) {
    TGuardedApplication App(Argc, Argv);
    QCoreApplication::setApplicationName(QStringLiteral("boardterm"));
    TForm1 Form1(QCoreApplication::applicationFilePath().toStdString());
    Form1.show();
    App.exec();
    return 0;
}
