// SaveBackEnd: the four operations every save back end offers, and the table that picks one by file type.
#pragma once

#include <cstdint>
#include <vector>

#include "medialib/kinetra_save.h"
#include "platform/dshow/multimedia_stream.h"

namespace medialib {

class SaveOutput;

struct SaveBackEnd {
    // Opens the output (a new file through `output`); the back end's state, or null.
    void* (*Begin)(tagSAVEASSTRUCT* record, SaveOutput* output);
    // The picture `count` times, the first at `start`, each next one `duration` later (100-ns units);
    // answers the number written. Null: the type takes no pictures.
    int (*WriteVideo)(void* state, platform::ddraw::IDirectDrawSurface* surface, unsigned long count,
                      LONGLONG start, LONGLONG duration);
    // One PCM block; its answer is not used by the save context. Null: the type takes no audio.
    int (*WriteAudio)(void* state, const BYTE* data, unsigned long bytes, LONGLONG start, LONGLONG duration);
    // Finishes the output and frees the state; 1 when the file is complete.
    int (*End)(void* state, int flag);
};

// The back end of a file type; null for a type whose back end is not built.
const SaveBackEnd* SaveBackEndFor(int fileType);
// Replaces the back end of a type (null removes it) and answers the one it replaced; for tests.
const SaveBackEnd* SetSaveBackEnd(int fileType, const SaveBackEnd* backEnd);

// The built back ends.
extern const SaveBackEnd kWavSaveBackEnd;
extern const SaveBackEnd kMp3SaveBackEnd;
extern const SaveBackEnd kGifSaveBackEnd;
extern const SaveBackEnd kAsfSaveBackEnd;  // type 10, through the Windows Media writer
extern const SaveBackEnd kWmaSaveBackEnd;  // type 2
extern const SaveBackEnd kAviSaveBackEnd;
extern const SaveBackEnd kMovSaveBackEnd;  // type 11; sub type 1 the two-phase movie

extern const SaveBackEnd kMpegSaveBackEnd;       // types 4, 9 and 13
extern const SaveBackEnd kMp4SaveBackEnd;        // type 14, through the MPEG-4 multiplexer
extern const SaveBackEnd kMp4EngineSaveBackEnd;  // type 15, through the maker's MP4 engine

// The DivX codec's settings in the user's registry, written before it is inserted.
void WriteDivxCodecSettings(const tagSAVEASSTRUCT& record);
// The record with the part beside the target (created here) as its file; false when it cannot be made.
bool RecordForPart(const tagSAVEASSTRUCT& record, SaveOutput* output, tagSAVEASSTRUCT* out);
// The AVI back end's state over a save graph's multimedia stream (its reference taken over), set running
// with a sample on each primary stream; the AVI back end's WriteVideo, WriteAudio and End serve it. Null
// when out of memory.
void* StartStreamSave(platform::dshow::IAMMultiMediaStream* stream);

// The complete AVI (or DV) save graph of the record behind a new multimedia stream; 1 or 0.
int BuildAviSaveGraph(const tagSAVEASSTRUCT* record, platform::dshow::IAMMultiMediaStream** stream);

// The MP4 (type 14) save graph of the record behind a new multimedia stream; 1 or 0. Its encoders and
// multiplexer: 1 built, -1 the video path failed, -2 the audio path failed, 0 no graph or multiplexer.
int BuildMp4WriteGraph(const tagSAVEASSTRUCT* record, platform::dshow::IAMMultiMediaStream** stream);
int InsertMp4Encoders(platform::dshow::ICaptureGraphBuilder* builder, platform::dshow::IMediaStream* video,
                      platform::dshow::IMediaStream* audio, const tagSAVEASSTRUCT* record);

// The QuickTime movie writer's services.
// 1 when PCM of `format` converts to movie sound format `index` (0-11; never MACE here), else 0.
int MovAudioCodecUsable(int index, const platform::dshow::WAVEFORMATEX* format);
// 1 when the file's first sound track is of variable bit rate, else 0.
int IsMovieSoundVbr(const WCHAR* path);
// The second phase of a two-phase movie: the intermediate movie exported to `target` with the settings
// file beside the library; 1 when the export succeeded.
int MovExportMovie(const WCHAR* intermediate, const WCHAR* target, long user);
// Bytes the movie writer gathers before appending them to its sound track: ten seconds of `format`.
size_t MovSoundBufferBytes(const platform::dshow::WAVEFORMATEX& format);
// The movie export's progress callback (one for the library; null clears it).
void SetMovieExportProgress(SaveProgressProc progress);
// The settings file's whole content, or false when it cannot be read.
bool LoadMovExportSettings(std::vector<uint8_t>* bytes);

// The MP3 back end's tag store (KtrSaveMP3FileInfo): 1 when copied into the state.
int Mp3StoreTagInfo(void* state, const Mp3TagInfo* info);

}  // namespace medialib
