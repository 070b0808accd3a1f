// The wizard's run against the command line's: the same 384 KiB package programmed into
// the same simulated printer (answering at once) through the program page (offscreen),
// through `veldrane-flash program` and through RunProgram called in this process (the
// command line's run without its process start), turn about. Prints the median times
// and their ratios; the page's repaints during the run should cost it at most 1 %.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>

#include "dialog_widgets.h"
#include "fonts.h"
#include "kernel_target.h"
#include "main_dlg.h"
#include "program_run.h"
#include "pty_server.h"
#include "resource_module.h"
#include "temp_dir.h"

namespace {

constexpr int kImageSize = 384 * 1024;
constexpr int kModuleSize = 2048;
constexpr int kRounds = 15;

std::vector<uint8_t> Bytes(size_t count, std::mt19937& random, int modulo) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % modulo);
    return bytes;
}

// CPU seconds this thread has used: on a busy machine a steadier measure of what the
// run itself costs than the wall clock (the simulated printer serves on another thread).
double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cpu {
    std::vector<double> wizard, direct;
};
Cpu g_cpu;

// Seconds from the click on Program to the success box.
double WizardRun(CMainDlg& dlg) {
    double cpuStart = ThreadCpuSeconds(), cpuAtBox = 0;
    QElapsedTimer clock;
    double seconds = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (box->text().startsWith("Firmware")) {
            seconds = clock.nsecsElapsed() / 1e9;
            cpuAtBox = ThreadCpuSeconds();
        }
        box->accept();
    });
    poll.start();
    clock.start();
    dlg.m_programPage.OnClickedProgramButton();
    g_cpu.wizard.push_back(cpuAtBox - cpuStart);
    return seconds;
}

// Seconds of a whole `veldrane-flash program` process.
double CliRun(const QStringList& arguments) {
    QElapsedTimer clock;
    clock.start();
    QProcess flash;
    flash.start(VELDRANE_FLASH_PATH, arguments);
    if (!flash.waitForFinished(60000) || flash.exitCode() != 0) return -1;
    return clock.nsecsElapsed() / 1e9;
}

// Seconds of RunProgram itself, as the command line calls it.
double DirectRun(const std::string& folder, const std::string& port, const std::string& package) {
    FixedProgramParams params(folder);
    params.SetPortName(port);
    StatusLog log;
    log.Open(folder);
    QElapsedTimer clock;
    clock.start();
    double cpuStart = ThreadCpuSeconds();
    ProgramOutcome outcome = RunProgram(package, {folder}, params.Params(), log, {});
    g_cpu.direct.push_back(ThreadCpuSeconds() - cpuStart);
    double seconds = clock.nsecsElapsed() / 1e9;
    return outcome == ProgramOutcome::Success ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The least disturbed run: on a busy machine other work only ever adds time.
double Fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    ResourceModule::Current().UseBuiltIn();

    std::mt19937 random(2329);
    TempDir dir;
    for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
        dir.Write(name, Bytes(kModuleSize, random, 256));
    std::string header =
        "<REVISION>\r\nbench\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n\r\n"
        "<END DEVICE SETUP>\r\n<CODE>\r\n";
    std::vector<uint8_t> package(header.begin(), header.end());
    std::vector<uint8_t> image = Bytes(kImageSize, random, 255);  // no empty blocks
    package.insert(package.end(), image.begin(), image.end());
    std::string packagePath = dir.Write("bench.vfp", package);

    PtyServer sim(std::make_unique<KernelTarget>(KernelTargetConfig{}));
    sim.Start();

    TempDir wizardFolder;  // each front end keeps its own Status.log
    for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
        std::filesystem::copy_file(dir.Path(name), wizardFolder.Path(name));
    CMainDlg dlg;
    dlg.m_programFolder = wizardFolder.Folder();
    if (!dlg.Create()) return 1;
    DialogWidget(dlg)->open();
    LoadFirmwarePackage(packagePath.c_str(), true);
    dlg.m_portName = sim.SlavePath();
    dlg.m_packagePath = packagePath;
    DialogWidget(dlg.m_programPage)->show();

    QStringList cli = {"program",
                       "--port",
                       QString::fromStdString(sim.SlavePath()),
                       "--program-folder",
                       QString::fromStdString(dir.Folder()),
                       QString::fromStdString(packagePath)};
    TempDir directFolder;
    for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
        std::filesystem::copy_file(dir.Path(name), directFolder.Path(name));
    std::vector<double> wizard, command, direct;
    for (int round = 0; round < kRounds; ++round) {
        wizard.push_back(WizardRun(dlg));
        command.push_back(CliRun(cli));
        direct.push_back(DirectRun(directFolder.Folder(), sim.SlavePath(), packagePath));
        if (wizard.back() < 0 || command.back() < 0 || direct.back() < 0) {
            std::fprintf(stderr, "wizard_vs_cli: a run failed\n");
            return 1;
        }
        std::printf("round %d: wizard %.3f s, command line %.3f s, RunProgram %.3f s\n", round + 1,
                    wizard.back(), command.back(), direct.back());
    }
    double w = Median(wizard), c = Median(command), d = Median(direct);
    std::printf("median of %d: wizard %.3f s, command line %.3f s, RunProgram %.3f s\n", kRounds, w,
                c, d);
    std::printf("fastest: wizard %.3f s, command line %.3f s, RunProgram %.3f s\n", Fastest(wizard),
                Fastest(command), Fastest(direct));
    std::printf("wizard / command line = %.4f (median), %.4f (fastest)\n", w / c,
                Fastest(wizard) / Fastest(command));
    std::printf("wizard / RunProgram = %.4f (median), %.4f (fastest)\n", w / d,
                Fastest(wizard) / Fastest(direct));
    // Runs side by side share the machine's state: the median of their ratios is the
    // steadiest figure on a busy machine.
    std::vector<double> toCommand, toDirect;
    for (size_t i = 0; i < wizard.size(); ++i) {
        toCommand.push_back(wizard[i] / command[i]);
        toDirect.push_back(wizard[i] / direct[i]);
    }
    std::printf(
        "median of the rounds' ratios: wizard / command line = %.4f, wizard / RunProgram "
        "= %.4f\n",
        Median(toCommand), Median(toDirect));
    double cw = Median(g_cpu.wizard), cd = Median(g_cpu.direct);
    std::printf(
        "CPU of the running thread (median): wizard %.3f s, RunProgram %.3f s, ratio %.4f\n", cw,
        cd, cw / cd);
    return 0;
}
