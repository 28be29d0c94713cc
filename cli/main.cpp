#include "cli/CliApp.h"
#include "devices/udisks/UDisksService.h"

#include <QCoreApplication>

#include <clocale>
#include <string>

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    // Qt's D-Bus wants an application object; the command line keeps the C locale it starts
    // with (Qt would take the user's, and with it their decimal separator).
    const std::string Locale = std::setlocale(LC_ALL, nullptr);
    QCoreApplication App(argc, argv);
    std::setlocale(LC_ALL, Locale.c_str());
    // Devices the user may not open directly are opened through udisks2 where it runs.
    stickmend::UDisksService Devices;
    stickmend::SetDeviceService(&Devices);
    const int Status = stickmend::cli::RunCli(Args);
    stickmend::SetDeviceService(nullptr);
    return Status;
}
