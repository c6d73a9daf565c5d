/*
 * Connects sound files and their playable uses to the audio object, g_audio. A resource's LoadData
 * has the audio object decode the file, SetData keeps the samples, PostLoad queues the upload, and
 * TakeData or FreeData ends the holding; s_bytesHeld counts the samples held meanwhile. A ZSound
 * stores its volume, pan, looping and frequency itself and passes each change on with its voice
 * handle, so the settings are kept even without an audio object, while Play then returns false.
 */
#include "engine/audio/ZSound.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <utility>

#include "engine/core/ZMath.h"
#include "engine/core/ZSerializer.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZResourceManager.h"

namespace
{
constexpr ZNameId kAttrLooping{"looping"};
constexpr ZNameId kAttrGain{"gain"};
constexpr ZNameId kAttrPan{"pan"};

ZSerializerRTTI<ZSound> s_soundSerializer;
// Samples are made on the loader thread and given to voices on the main thread.
std::atomic<uint64_t> s_bytesHeld{0};
} // namespace

ZSoundResource::ZSoundResource(const char* name) : m_path(name ? name : "")
{
    SetFlags(kResourceAsync | kResourceFileBacked | kResourcePostLoad);
    SetName(name);
}

ZSoundResource::~ZSoundResource()
{
    if (g_audio)
    {
        if (m_voiceIndex != -1)
            g_audio->ReleaseVoice(this);
        g_audio->RemoveSound(this);
    }
    CloseSource();
    FreeData();
}

ZSoundResource* ZSoundResource::Get(const char* name)
{
    return new ZSoundResource(name);
}

int ZSoundResource::LoadData()
{
    // Set before the attempt, so a load that fails, or finds no audio object, counts as tried too.
    m_loadTried.store(true);
    return g_audio ? g_audio->LoadSoundData(this) : 1;
}

int ZSoundResource::UnloadData()
{
    // Decoded data that never reached a voice goes too.
    FreeData();
    return g_audio ? g_audio->ReleaseVoice(this) : 1;
}

int ZSoundResource::PostLoad(bool now)
{
    return g_audio ? g_audio->QueueRequest(this, now) : 1;
}

int ZSoundResource::GetCost()
{
    return std::max(GetFileSize(), 0);
}

int ZSoundResource::OpenSource()
{
    if (m_path.IsOpen())
        return 0;
    return m_path.Open();
}

int ZSoundResource::CloseSource()
{
    if (!m_path.IsOpen())
    {
        m_path.Close();
        return 0;
    }
    return m_path.Close();
}

int32_t ZSoundResource::GetFileSize()
{
    // Only a size that was found is remembered; after a failure the next call opens the file
    // again.
    if (m_fileSizeKnown)
        return m_fileSize;
    // A copy of the path, so that the loader's open file is never touched from here.
    ZResourcePath path(m_path);
    if (path.Open() != 0)
        return -1;
    const int64_t size = path.GetFile()->GetSize();
    path.Close();
    // Sizes that do not fit the 32-bit field are treated as unknown: a file of 3000000000 bytes
    // gives -1.
    m_fileSize = size < 0 || size > INT32_MAX ? -1 : int32_t(size);
    m_fileSizeKnown = m_fileSize >= 0;
    return m_fileSize;
}

void ZSoundResource::SetData(uint8_t* data, int32_t size, uint32_t sampleRate, uint8_t channels)
{
    // Must run before m_dataSize changes, since it takes the old size off the count: replacing
    // 4000 bytes with 6000 subtracts 4000, then adds 6000. The pointer passed in must not be the
    // one already held, which is deleted here.
    FreeData();
    m_data = data;
    m_dataSize = size;
    if (data)
        s_bytesHeld += uint64_t(std::max(size, 0));
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_bitsPerSample = 16;
}

uint64_t ZSoundResource::GetBytesHeld()
{
    return s_bytesHeld.load();
}

uint8_t* ZSoundResource::TakeData()
{
    // Subtracts the same clamped size SetData added, so the count balances; a second call finds no
    // data, subtracts nothing and returns null. The caller must free the samples with delete[].
    if (m_data)
        s_bytesHeld -= uint64_t(std::max(m_dataSize, 0));
    uint8_t* data = m_data;
    m_data = nullptr;
    return data;
}

void ZSoundResource::FreeData()
{
    // After TakeData the pointer is null, so samples handed over are neither freed here nor
    // subtracted twice.
    if (m_data)
        s_bytesHeld -= uint64_t(std::max(m_dataSize, 0));
    delete[] m_data;
    m_data = nullptr;
}

// ---------------------------------------------------------------------------------------------

ZSound::ZSound(ZSoundResource* resource) : m_handle(new SVoiceHandle()), m_resource(resource)
{
    SetFlags(kResourceManaged);
    m_handle->owner = this;
}

ZSound::~ZSound()
{
    // The device layer's playing list must not keep a handle that is about to go.
    if (g_audio)
        g_audio->DropVoice(m_handle);
    delete m_handle;
}

ZSound* ZSound::Create(ZSoundResource* resource)
{
    ZSound* sound = new ZSound(resource);
    sound->AddRef();
    ZResourceManager* manager = ZResourceManager::GetInstance();
    if (resource && manager && manager->GetLoadMode() == 1)
        resource->Load(true);
    return sound;
}

ZSound* ZSound::CreateEquipSound()
{
    static const char* const kName = "audio:inventory_equip.ogg";
    ZSoundResource* resource = ZSoundResource::Find(kName);
    // Get makes a new resource at each call, so one already there is looked for first and shared.
    if (!resource)
        resource = ZSoundResource::Get(kName);
    return Create(resource);
}

const char* ZSound::GetName() const
{
    return HasName() ? ZResource::GetName() : "Sound";
}

bool ZSound::Play()
{
    return g_audio ? g_audio->PlaySound(m_handle, m_looping) : false;
}

void ZSound::Stop()
{
    m_followUp = nullptr;
    if (g_audio)
        g_audio->StopVoice(m_handle);
}

bool ZSound::IsPlaying()
{
    return g_audio ? g_audio->IsVoicePlaying(m_handle) : false;
}

void ZSound::SetVolume(float volume)
{
    m_volume = volume;
    // The device gets the product with m_volumeBase, while m_volume alone is kept and saved as the
    // gain.
    if (g_audio)
        g_audio->SetVoiceVolume(m_handle, GetVolume());
}

void ZSound::SetPan(float pan)
{
    m_pan = std::clamp(pan, -1.0f, 1.0f);
    if (g_audio)
        g_audio->SetVoicePan(m_handle, m_pan);
}

void ZSound::SetLooping(bool loop)
{
    m_looping = loop;
    if (g_audio)
        g_audio->SetVoiceLooping(m_handle, loop);
}

void ZSound::SetFrequency(float factor)
{
    m_frequency = factor;
    if (g_audio)
        g_audio->SetVoiceFrequency(m_handle, factor);
}

int32_t ZSound::GetDataSize() const
{
    // The resource's size is -1 until SetData has run, and it stays told after the samples are
    // gone.
    return m_resource ? m_resource->GetDataSize() : 0;
}

bool ZSound::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)name;
    if (!value)
        return false;
    if (id == ZAttr::Name.Value())
    {
        SetName(value);
        return true;
    }
    if (id == ZAttr::Path.Value())
    {
        // Read and decoded on the sounds' loader at its first play, not here: a list of every
        // effect is read at the start, and most are played late or never. The play waits for
        // the voice and starts when it is made.
        m_resource = ZSoundResource::Get(value);
        return true;
    }
    if (id == kAttrLooping.Value())
    {
        // This key, the gain and the pan go through the setters, so the audio object is told as
        // well.
        SetLooping(ParseBool(value));
        return true;
    }
    if (id == kAttrGain.Value())
    {
        SetVolume(ParseFloatWithPi(value));
        return true;
    }
    if (id == kAttrPan.Value())
    {
        SetPan(ParseFloatWithPi(value));
        return true;
    }
    return false;
}

void ZSound::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    // The sound's own GetName would give "Sound" when it has no name, and that would be read back
    // as a real one.
    if (HasName())
        visitor->Attribute("name", ZResource::GetName());
    if (m_resource)
        visitor->Attribute("path", m_resource->GetName());
    visitor->Attribute("looping", m_looping ? "true" : "false");
    char text[32];
    std::snprintf(text, sizeof(text), "%f", double(m_volume));
    visitor->Attribute("gain", text);
    std::snprintf(text, sizeof(text), "%f", double(m_pan));
    visitor->Attribute("pan", text);
}
