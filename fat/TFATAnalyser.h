#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

class TFATdrive;
enum class SignatureKind : uint8_t;

// FAT entry classes; the codes are bit values that callers compare with.
enum : uint8_t { FatLink = 1, FatFree = 2, FatReserved = 4, FatEndOfChain = 8 };

// Stateless analysis operations: FAT entry classification, short names and the directory
// heuristics of the lost-data scan.
class TFATAnalyser {
public:
    static uint8_t ClassifyEntry(uint8_t FATType, uint32_t Value);

    // Directory records (TFATAnalyserNames.cpp). ShortName: bytes 0-7 and 8-10 of Record
    // without blanks, joined by "." when the extension is not empty; bytes as stored, with
    // ASCII letters in lower case where the case bits of byte 12 (0x08 base, 0x10 extension)
    // ask for it.
    static std::string ShortName(const uint8_t* Record);
    // True when the directory at (Cluster, Sector) starts with the records "." and "..", both
    // directories. False on any failed read and for a cluster that is not one of the volume.
    static bool StartsWithDotEntries(TFATdrive& Drive, uint32_t Cluster, int32_t Sector);

    // Directory heuristics of the lost-data scan (DirectoryHeuristics.cpp). They read through
    // the volume's readers and answer false when a read fails.
    // The 16 records of the 512-byte sector in Buffer all look like directory records (long-
    // name runs, or short entries with allowed name bytes, a cluster of the volume (or 0 for
    // an empty file), a size that fits, valid times and dates). False when Length < 512 or the first record is 0x00.
    static bool EntriesLookValid(const TFATdrive& Drive, const uint8_t* Buffer, uint32_t Length);
    // A short entry that no FAT driver writes: a write, creation or access time or date that
    // cannot be (month 13, hour 31), or a control character in its name, together with a
    // first cluster that is not a cluster of the volume (0 is an empty file's) or attribute
    // bits 0x40/0x80. What a folder read from
    // the wrong clusters (file data) holds; such a record is no entry of the folder.
    static bool ImpossibleRecord(const TFATdrive& Drive, const uint8_t* Record);
    // Whether Cluster, reached as the next consecutive cluster of a folder (no FAT followed),
    // holds more of that folder's records: false when it starts with "." and ".." (the first
    // cluster of another folder), when it starts with the end marker, when a record before
    // the end marker fails the test of EntriesLookValid, when a live long-name run breaks at
    // the boundary with the cluster before it, or when it cannot be read.
    static bool ContinuesDirectory(TFATdrive& Drive, uint32_t Cluster);
    // The same for a Cluster that follows the folder's cluster Previous (free-cluster
    // reading passes over clusters in use): the long-name run is judged across that boundary.
    static bool ContinuesDirectory(TFATdrive& Drive, uint32_t Previous, uint32_t Cluster);
    // A cluster that holds directory records and no folder's start (DirectoryHeuristics.cpp):
    // no "." and ".." entries; every record up to the end marker passes the test of
    // EntriesLookValid, with whole long-name runs (a run may only be cut at the cluster's
    // start, where it finishes a run of the cluster before); at least one entry, a live one
    // (no volume label) when LiveEntryNeeded; nothing but free records after the end marker.
    // Data points at the cluster's bytes.
    static bool IsDirectoryCluster(const TFATdrive& Drive, const uint8_t* Data, uint32_t Length,
                                   bool LiveEntryNeeded = true);
    // IsDirectoryCluster on Cluster, read in one request; false when the read fails.
    static bool IsDirectoryClusterAt(TFATdrive& Drive, uint32_t Cluster, bool LiveEntryNeeded = true);
    // EntriesLookValid on the first sector of Cluster, or on Sector when Cluster is 0.
    static bool IsDirectorySector(TFATdrive& Drive, uint32_t Cluster, int32_t Sector);
    // Exactly one volume label (label bit, not a long-name record, first byte with the bit
    // 0x40, no cluster) among the first sectors-per-cluster x 16 records at (Cluster, Sector).
    static bool HasSingleVolumeLabel(TFATdrive& Drive, uint32_t Cluster, int32_t Sector);
    // No live entry follows the first two records ("." and "..") of the folder at Cluster.
    static bool IsEmptyDirectory(TFATdrive& Drive, uint32_t Cluster);
    // A deleted file or folder among the entries of the first cluster of the folder at Cluster
    // (a folder emptied or deleted keeps them).
    static bool HoldsDeletedEntry(TFATdrive& Drive, uint32_t Cluster);
    // Reads the whole cluster in one request and asks the signature detector whether a file
    // starts there; false when the read fails or nothing is recognised.
    static bool DetectClusterType(TFATdrive& Drive, uint32_t Cluster, SignatureKind& Kind,
                                  std::string& Extension);
};

} // namespace stickmend
