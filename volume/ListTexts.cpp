// The texts of the file list's columns, the same for every volume type: what a node's
// fields and its date say.
#include "ui/ListTexts.h"

#include "sector/SystemHelpers.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomFile.h"

#include <algorithm>

namespace stickmend {

namespace {

bool IsDeletedNode(const TNode& Node) {
    if (auto* F = dynamic_cast<const TCustomFile*>(&Node))
        return (F->Kind & 1) != 0;
    if (auto* D = dynamic_cast<const TCustomDirectory*>(&Node))
        return (D->Kind & 1) != 0;
    return false;
}

bool IsLiveNode(const TNode& Node) {
    if (auto* F = dynamic_cast<const TCustomFile*>(&Node))
        return F->Kind == 0;
    if (auto* D = dynamic_cast<const TCustomDirectory*>(&Node))
        return D->Kind == 0;
    return false;
}

uint8_t NodeStatus(const TNode& Node) {
    if (auto* F = dynamic_cast<const TCustomFile*>(&Node))
        return F->Status;
    if (auto* D = dynamic_cast<const TCustomDirectory*>(&Node))
        return D->Status;
    return 0;
}

bool NodeDateTime(const TNode& Node, uint16_t& Time, uint16_t& Date) {
    Time = Date = 0;
    if (auto* F = dynamic_cast<const TCustomFile*>(&Node))
        return F->DosDateTime(Time, Date);
    if (auto* D = dynamic_cast<const TCustomDirectory*>(&Node))
        return D->DosDateTime(Time, Date);
    return false;
}

} // namespace

std::string StatusText(const TNode& Node) {
    if (IsDeletedNode(Node))
        return NodeStatus(Node) == 2 ? "bad" : "good";
    // A live entry is bad when its clusters do not hold it; otherwise it has no status. A
    // file found by its data is good or bad when its picture was decoded, "not decoded" when
    // only its structure was looked at (and found sound), else it has none.
    if (IsLiveNode(Node))
        return NodeStatus(Node) == 2 ? "bad" : "";
    switch (NodeStatus(Node)) {
    case 1: return "good";
    case 2: return "bad";
    case FoundPictureNotDecoded: return "not decoded";
    default: return "";
    }
}

std::string SizeText(const TNode& Node) {
    if (auto* F = dynamic_cast<const TCustomFile*>(&Node))
        return std::to_string(F->ByteSize());
    return {};
}

std::string DateText(const TNode& Node) {
    uint16_t Time, Date;
    // A date word of 0 is no date (day and month 0): lost folders have no entry, and files
    // found by the scan none either.
    if (!NodeDateTime(Node, Time, Date) || Date == 0)
        return {};
    return FormatDosDateTime(Time, Date);
}

uint32_t DateTimeKey(const TNode& Node) {
    uint16_t Time, Date;
    NodeDateTime(Node, Time, Date);
    return (uint32_t(Date) << 16) | Time;
}

int CompareNames(const std::string& A, const std::string& B) {
    auto Fold = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; };
    size_t N = std::min(A.size(), B.size());
    for (size_t I = 0; I < N; ++I) {
        int D = Fold(static_cast<unsigned char>(A[I])) - Fold(static_cast<unsigned char>(B[I]));
        if (D != 0)
            return D < 0 ? -1 : 1;
    }
    if (A.size() != B.size())
        return A.size() < B.size() ? -1 : 1;
    // Equal apart from case: lower case first, as the word sort of the desktop does.
    for (size_t I = 0; I < N; ++I)
        if (A[I] != B[I])
            return static_cast<unsigned char>(A[I]) > static_cast<unsigned char>(B[I]) ? -1 : 1;
    return 0;
}

} // namespace stickmend
