// Found pictures decoded on demand: the scan looks at a JPEG's structure only, and a picture
// whose structure was sound is decoded when it is viewed or when every found picture is asked for.
#include "fat/ClusterRunBytes.h"
#include "fat/PictureCheck.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <string>
#include <vector>

namespace stickmend {

namespace {

// The extension as the signature detector names it: the scan's name ends in it.
std::string ExtensionOf(const std::string& Name) {
    const size_t Dot = Name.rfind('.');
    std::string Ext = Dot == std::string::npos ? std::string() : Name.substr(Dot + 1);
    for (char& C : Ext)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Ext;
}

} // namespace

bool TFATdrive::DecodeFoundPicture(TFATFile& File) {
    if (File.Status != FoundPictureNotDecoded)
        return false;
    const std::string Ext = ExtensionOf(File.Name);
    PictureVerdict Verdict;
    {
        ClusterRunBytes Bytes(*this, File);
        Verdict = PictureCheck::Check(Ext, Bytes, File.Size);
    }
    switch (Verdict.State) {
    case PictureState::Whole:
        File.Status = 1;
        File.StatusReason.clear();
        break;
    case PictureState::Damaged:
        File.Status = 2;
        File.StatusReason = "the picture does not decode whole: its data is broken before byte " +
                            std::to_string(Verdict.BrokenAt);
        break;
    case PictureState::NotChecked:
        File.Status = 0; // no decoder, or not enough memory to decode it
        break;
    }
    return true;
}

size_t TFATdrive::DecodeFoundPictures(TCustomDirectory& Folder) {
    size_t Count = 0;
    // An explicit stack: a deep tree of lost folders cannot exhaust the program's.
    std::vector<TCustomDirectory*> Folders{&Folder};
    while (!Folders.empty()) {
        TCustomDirectory* Dir = Folders.back();
        Folders.pop_back();
        if (!Dir->Children)
            continue;
        for (auto& Child : *Dir->Children) {
            if (auto* File = dynamic_cast<TFATFile*>(Child.get()))
                Count += DecodeFoundPicture(*File) ? 1 : 0;
            else if (auto* Sub = dynamic_cast<TCustomDirectory*>(Child.get()))
                Folders.push_back(Sub);
        }
    }
    return Count;
}

} // namespace stickmend
