/*
 * Runs one stickmend-cli command line: it parses the arguments, answers --version and --help from
 * fixed texts, and rejects an unknown command or an option the chosen command does not take, all
 * with exit status 2. Before the command runs it sets process-wide state: the terminal message box
 * that answers read-error prompts, a log hook under -v, and no device service under --no-udisks.
 * After the command returns it puts each of these back, so a later RunCli call starts fresh. For
 * the commands that read a volume, sectors aborted or ignored during the run can turn a status of
 * 0 into 1.
 */
#include "cli/CliApp.h"

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "sector/DeviceOpen.h"
#include "cli/FilterOptions.h"
#include "sector/Log.h"
#include "ui/DeviceService.h"
#include "ui/MessageBox.h"

#include <cstdio>
#include <map>
#include <set>

namespace stickmend::cli {

namespace {

// Printed on standard output for a help request whose command name has no entry in CommandHelp,
// and on standard error after every usage error that ends with status 2.
const char* Usage =
    "usage: stickmend-cli COMMAND [OPTIONS]   (stickmend-cli COMMAND --help for more)\n"
    "  drives [IMAGE...] [--all]\n"
    "  info SOURCE\n"
    "  ls SOURCE [PATH] [--deleted | --lost [--decode]] [-r] [--fat N|free] [FILTER]\n"
    "  find SOURCE PATTERN [--scan] [FILTER]\n"
    "  scan SOURCE [--first C] [--last C] [--no-files] [--no-sizes] [--decode] [--skip-bad]\n"
    "  save SOURCE --to DIR [PATH...] [--deleted | --lost] [--fat N|free] [--replace ask|all|skip|rename] [FILTER]\n"
    "  image SOURCE FILE [--yes]\n"
    "  restore FILE TARGET --yes\n"
    "  zero TARGET --yes\n"
    "  search-volumes SOURCE [--deep]\n"
    "image, restore and zero act on the whole SOURCE or TARGET, or on FAT volume N with --volume N\n"
    "common options: --json --quiet -v --on-read-error ask|abort|retry|ignore --volume N --no-udisks\n"
    "SOURCE options: --offset BYTES | --search [--deep] [--volume N]\n"
    "FILTER (ls, find, save): --type GROUPS --min-size SIZE --since DATE --until DATE --good-only\n";

// Appended after each command's own help text, except after the help for drives.
const char* Common =
    "common options:\n"
    "  --volume N        the N-th FAT volume of a partitioned SOURCE (default 1; image,\n"
    "                    restore and zero act on the whole source without it)\n"
    "  --offset BYTES    SOURCE commands: the volume starts at this byte of an image file or\n"
    "                    block device (a multiple of 512), whatever its partition table says\n"
    "  --search          SOURCE commands: search the source for FAT and exFAT volumes (a wiped\n"
    "                    partition table or boot sector); --volume N then counts the volumes\n"
    "                    found\n"
    "  --deep            with --search: look at every sector, not only the usual offsets\n"
    "  --json            one JSON object per line instead of text\n"
    "  --quiet           no progress bar and no summary\n"
    "  -v, --verbose     diagnostic lines on standard error\n"
    "  --on-read-error ask|abort|retry|ignore\n"
    "                    the answer to unreadable sectors (default: ask on a terminal, else abort);\n"
    "                    only ask shows the prompt, -v lists the unreadable sectors\n"
    "  --no-udisks       open devices only directly, never through udisks2 (which asks for\n"
    "                    a password where the user may not open a device)\n"
    "exit status: 0 done, 1 failed or incomplete (also sectors ignored), 2 bad usage or unusable\n"
    "source, 130 Ctrl+C\n";

// Each command's --help: usage, its own options and an example.
const std::map<std::string, std::string> CommandHelp = {
    {"drives", "usage: stickmend-cli drives [IMAGE...] [--all]\n"
               "Lists the FAT volumes of removable devices and of the image files given, one row\n"
               "per volume; --all adds the rows found through the physical disks. A volume that\n"
               "cannot be mounted has the type '-' (-v says why). Devices it may not open are\n"
               "named on standard error; exit status 2 when nothing was listed. Where the system\n"
               "has udisks2, the devices are those it lists, and a device the user may not open\n"
               "is opened through it after a password prompt (--no-udisks: /sys and direct\n"
               "opens only).\n"
               "example: stickmend-cli drives card.img\n"},
    {"info", "usage: stickmend-cli info SOURCE\n"
             "Mounts the volume and prints its geometry; warns when the source ends before the\n"
             "volume does (a cut image or a failing card). A FAT32 volume whose boot sector is\n"
             "damaged is mounted from its backup; the line 'boot sector' says which was used.\n"
             "example: stickmend-cli info /dev/sdb1\n"},
    {"ls", std::string("usage: stickmend-cli ls SOURCE [PATH] [--deleted | --lost [--decode]] [-r] [--fat N|free] [FILTER]\n"
           "Lists a folder of the live view, of the deleted view (--deleted) or of the lost view\n"
           "(--lost, after a scan). PATH uses / or \\ and may start with the view's name as find\n"
           "prints it (All Files\\DCIM, Deleted Files\\DCIM, Lost Files\\Lost Folder2).\n"
           "Control characters in names are shown as \\xHH and are taken back in that form.\n"
           "  --deleted         the deleted view: folders and deleted entries\n"
           "  --lost            scan for lost data first and list the lost view\n"
           "  --decode          with --lost: decode every found JPEG whose structure is sound\n"
           "  -r                list the folders below too\n"
           "  --fat N|free      how folders are read: 0 consecutive clusters, k FAT copy k, free\n"
           "                    the free clusters only (the default of the deleted view)\n"
           "A date read from inside the file (a photo's or video's own) is marked with * after it\n"
           "(date_from_file in JSON). The filter leaves out files, never folders:\n") +
               FilterOptionsHelp + "example: stickmend-cli ls card.img 'Deleted Files\\DCIM\\100CANON'\n"},
    {"find", std::string("usage: stickmend-cli find SOURCE PATTERN [--scan] [FILTER]\n"
             "Finds entries by name (* and ?; a pattern without a dot is wrapped in *) among the\n"
             "deleted, lost and live entries; prints paths that ls and save take.\n"
             "  --scan            scan for lost data first, so that lost entries are searched too\n"
             "With a filter, only the files it accepts are printed (no folders):\n") +
                 FilterOptionsHelp + "example: stickmend-cli find card.img 'IMG_*.JPG' --type pictures\n"},
    {"scan", "usage: stickmend-cli scan SOURCE [--first C] [--last C] [--no-files] [--no-sizes] [--decode] [--skip-bad]\n"
             "Scans clusters for lost folders and files (after a format) and lists them.\n"
             "  --first C, --last C   the cluster range (default: the whole volume on the source)\n"
             "  --no-files            look for lost folders only\n"
             "  --no-sizes            give found files the default size, as the detector alone\n"
             "                        sees them (no end search, nothing left out)\n"
             "  --decode              decode every found JPEG whose structure is sound (status\n"
             "                        good or bad instead of 'not decoded'; about 16 ms per MiB)\n"
             "  --skip-bad            pass over clusters the FAT marks bad\n"
             "example: stickmend-cli scan card.img --json\n"},
    {"save", std::string("usage: stickmend-cli save SOURCE --to DIR [PATH...] [--deleted | --lost] [--fat N|free]\n"
             "                          [--replace ask|all|skip|rename] [FILTER]\n"
             "Saves the entries named (default: the whole view) into DIR. PATH as ls and find print\n"
             "it; a path starting with Deleted Files or Lost Files chooses that view.\n"
             "  --to DIR          the target folder (made when missing, once something is written)\n"
             "  --deleted         save from the deleted view (consecutive clusters)\n"
             "  --lost            scan first and save from the lost view\n"
             "  --fat N|free      0 = consecutive clusters, k = follow FAT copy k, free = consecutive\n"
             "                    free clusters only (default in the deleted view)\n"
             "  --replace MODE    a name already taken in DIR: ask (the default on a terminal),\n"
             "                    all (replace), skip (leave it), rename (keep both as\n"
             "                    'name (2).ext'; the default without a terminal)\n"
             "A name longer than the target's file system takes is shortened to fit, keeping its\n"
             "extension. Prints a summary (whole and incomplete files apart, bytes, names\n"
             "shortened, unreadable sectors, each failure with its reason); -v lists every file,\n"
             "--json prints one object per file (path, entry, bytes, status, error,\n"
             "name_shortened). Exit status 1 when any file was not saved or is incomplete.\n"
             "With a filter, only the files it accepts are saved, from folders and named alike; the\n"
             "summary names the filter:\n") +
                 FilterOptionsHelp + "example: stickmend-cli save card.img --deleted --to ~/rescued 'DCIM\\100CANON'\n"},
    {"image", "usage: stickmend-cli image SOURCE FILE [--yes]\n"
              "Copies the whole source (or volume N with --volume N) byte for byte into FILE.\n"
              "An existing FILE is replaced only after a question (--yes answers it).\n"
              "example: stickmend-cli image /dev/sdb card.img\n"},
    {"restore", "usage: stickmend-cli restore FILE TARGET --yes\n"
                "Writes an image onto the whole target (or volume N with --volume N).\n"
                "example: stickmend-cli restore card.img /dev/sdb --yes\n"},
    {"search-volumes",
     "usage: stickmend-cli search-volumes SOURCE [--deep]\n"
     "Searches an image file or block device for FAT and exFAT volumes whose partition table\n"
     "or boot sector is gone: boot sectors, and FAT32 and exFAT backup boot sectors standing in\n"
     "for a wiped one, each checked against its FAT and root folder. One row per volume (offset\n"
     "and size in bytes, volume type, the boot sector that vouched for it: primary or backup,\n"
     "label);\n"
     "--json prints one object per volume. Open a found volume with --offset BYTES, or with\n"
     "--search --volume N. Exit status 1 when no volume is found.\n"
     "  --deep            read every sector (a volume at any offset) instead of the usual\n"
     "                    offsets: sector 63, multiples of 2048, cylinder starts\n"
     "example: stickmend-cli search-volumes /dev/sdb\n"},
    {"zero", "usage: stickmend-cli zero TARGET --yes\n"
             "Overwrites the whole target (or volume N with --volume N) with zeros.\n"
             "example: stickmend-cli zero /dev/sdb --yes\n"},
};

using CommandFn = int (*)(const CliArgs&);

// The options each command takes besides the common ones (--json, --quiet, -v, --verbose,
// --on-read-error). An option given to a command that has no use for it is a usage error
// rather than silently ignored: "zero E: --to x" or "drives --volume 2" most likely means the
// user expects something the command will not do.
const std::map<std::string, std::set<std::string>> CommandOptions = {
    {"drives", {"all"}},
    {"info", {"volume", "offset", "search", "deep"}},
    {"ls", {"volume", "offset", "search", "deep", "deleted", "lost", "r", "fat", "decode", "type", "min-size", "since",
            "until", "good-only"}},
    {"find", {"volume", "offset", "search", "deep", "scan", "type", "min-size", "since", "until", "good-only"}},
    {"scan", {"volume", "offset", "search", "deep", "first", "last", "no-files", "no-sizes", "decode", "skip-bad"}},
    {"save", {"volume", "offset", "search", "deep", "to", "deleted", "lost", "fat", "replace", "type", "min-size",
              "since", "until", "good-only"}},
    {"image", {"volume", "offset", "search", "deep", "yes"}},
    {"search-volumes", {"deep"}},
    {"restore", {"volume", "yes"}},
    {"zero", {"volume", "yes"}},
};
// Accepted by every command, on top of the command's own set in CommandOptions. Both -v and
// --verbose are listed because the parser keeps each name as written, without its dashes.
const std::set<std::string> CommonOptions = {"json", "quiet", "v", "verbose", "on-read-error", "help", "version",
                                            "no-udisks"};

// The first option of Parsed that its command does not take, or "".
std::string StrayOption(const CliArgs& Parsed) {
    // A command with no entry in CommandOptions would accept every option. RunCli rejects unknown
    // commands before calling this, and each command in its dispatch table has an entry here.
    auto Allowed = CommandOptions.find(Parsed.Command);
    if (Allowed == CommandOptions.end())
        return {};
    // A name is stray only when it is neither a common option nor one listed for this command.
    auto Stray = [&](const std::string& Name) {
        return !CommonOptions.count(Name) && !Allowed->second.count(Name);
    };
    // Options with a value are checked before bare flags, and each map is ordered by name. So
    // "zero /dev/sdb --yes --to x --all" reports to, not all, even though all sorts first.
    for (const auto& [Name, Value] : Parsed.Values)
        if (Stray(Name))
            return Name;
    for (const auto& [Name, Set] : Parsed.Flags)
        if (Stray(Name))
            return Name;
    return {};
}

} // namespace

// Every error line of the CLI carries the program's name, so it stays recognisable when standard
// error is mixed with other output.
void PrintError(const std::string& Text) { std::fprintf(stderr, "stickmend-cli: %s\n", Text.c_str()); }

int RunCli(const std::vector<std::string>& Args) {
    // Built once on the first call. The keys must match CommandOptions, because a command missing
    // there would have no option check.
    static const std::map<std::string, CommandFn> Commands = {
        {"drives", CmdDrives}, {"info", CmdInfo},   {"ls", CmdLs},
        {"find", CmdFind},     {"scan", CmdScan},   {"save", CmdSave},
        {"image", CmdImage},   {"restore", CmdRestore}, {"zero", CmdZero},
        {"search-volumes", CmdSearchVolumes}};
    CliArgs Parsed;
    std::string Error;
    // A malformed line, such as an unknown option or a value option at the end with no value, is a
    // usage error: the reason, then the usage text, then status 2.
    if (!ParseCliArgs(Args, Parsed, Error)) {
        PrintError(Error);
        std::fputs(Usage, stderr);
        return 2;
    }
    // Checked before --help and before the command is validated, so "stickmend-cli bogus
    // --version" still prints the version and ends with 0.
    if (Parsed.Flag("version")) {
        std::printf("stickmend-cli %s\n", STICKMEND_VERSION);
        return 0;
    }
    // The command to explain is the word after "help", or else the command itself. "stickmend-cli
    // --help" gives an empty name and "stickmend-cli help" gives the name help. Neither is in
    // CommandHelp, so both print the general usage. Help always ends with 0, even for a name that
    // is not a command.
    if (Parsed.Flag("help") || Parsed.Command == "help") {
        // "stickmend-cli --help", "stickmend-cli help save", "stickmend-cli save --help".
        const std::string& Name = Parsed.Command == "help" && !Parsed.Positionals.empty() ? Parsed.Positionals[0]
                                                                                          : Parsed.Command;
        auto Help = CommandHelp.find(Name);
        if (Help == CommandHelp.end()) {
            std::fputs(Usage, stdout);
        } else {
            std::fputs(Help->second.c_str(), stdout);
            // Only the drives help leaves out the text on common options.
            if (Name != "drives")
                std::fputs(Common, stdout);
        }
        return 0;
    }
    // A line holding only options, such as "stickmend-cli --json", has no command and gets the
    // usage text with status 2.
    if (Parsed.Command.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // The command has to be known before StrayOption runs, because StrayOption lets every option
    // through for a name it has no entry for.
    auto It = Commands.find(Parsed.Command);
    if (It == Commands.end()) {
        PrintError("unknown command '" + Parsed.Command + "'");
        std::fputs(Usage, stderr);
        return 2;
    }
    // A one-letter name is shown with one dash and others with two. "drives --volume 2" gives
    // "drives: option --volume does not apply to this command" and status 2.
    if (std::string Stray = StrayOption(Parsed); !Stray.empty()) {
        PrintError(Parsed.Command + ": option " + (Stray.size() == 1 ? "-" : "--") + Stray +
                   " does not apply to this command");
        std::fputs(Usage, stderr);
        return 2;
    }
    // --no-udisks: devices are listed from sysfs and opened directly, whatever the system has.
    DeviceService* Service = GetDeviceService();
    // The service in place before this call was saved just above and is put back at the end. None
    // of the earlier returns has changed it, so they need not restore it.
    if (Parsed.Flag("no-udisks"))
        SetDeviceService(nullptr);
    // The devices named on the command line may be opened through the device service also
    // when they are internal disks.
    for (const std::string& Name : Parsed.Positionals)
        if (Name.rfind("/dev/", 0) == 0)
            NameDevice(Name);
    // The box takes the --on-read-error policy and the verbosity. It is a local object, so it is
    // unregistered again before RunCli returns.
    CliMessageBox Boxes(Parsed.OnReadError, Parsed.Verbose);
    SetMessageBox(&Boxes);
    // With -v every log line goes to standard error as "[level] text"; without it no hook is
    // installed.
    if (Parsed.Verbose)
        SetLogHook([](const std::string& Text, int Level) {
            std::fprintf(stderr, "[%d] %s\n", Level, Text.c_str());
        });
    // The command's own status: 0, 1, 2 or 130, as described for RunCli.
    int Status = It->second(Parsed);
    // Closes a still-open run of unreadable sectors, so its -v line is printed before the
    // incomplete-read error below.
    Boxes.EndRun();
    // One rule for every command that reads a volume: a read answered Abort (by the user, the
    // option, or after the retries) or Ignore (zeros stand for the sectors) left some of the
    // work undone, wherever it happened: mounting (a FAT sector), reading a folder for a
    // listing, scanning, saving. A command that told of it itself has already ended with 1.
    // The device list and the imaging commands judge their reads themselves.
    const bool ReadsAVolume = Parsed.Command == "ls" || Parsed.Command == "find" || Parsed.Command == "info" ||
                              Parsed.Command == "scan" || Parsed.Command == "save";
    // Only a status of 0 is raised to 1; a command that already failed keeps its own status. A
    // save that ignored 3 sectors but otherwise succeeded prints "3 unreadable sectors read as
    // zeros: what was read may be incomplete" and ends with 1.
    if (Status == 0 && ReadsAVolume && Boxes.Incomplete()) {
        PrintError(Boxes.ReadErrorSummary() + ": what was read may be incomplete");
        Status = 1;
    }
    // Undoes the global settings made before the command ran: message box, log hook, the record of
    // devices opened through the service, and the saved device service.
    SetMessageBox(nullptr);
    SetLogHook(nullptr);
    ForgetServiceOpens();
    SetDeviceService(Service);
    return Status;
}

} // namespace stickmend::cli
