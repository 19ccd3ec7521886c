// The OpenCL device manager: the use switches, the blacklist, the status in
// the settings and the list of devices the system may use.
#include "wxfuncs/OpenCLManager.h"

#include "wxts/ConfigHelpers.h"

#include <wx/platinfo.h>
#include <wx/tokenzr.h>

namespace
{

OpenCLManager* g_appManager = nullptr;

wxString DeviceSettingKey(const OpenCLDeviceInfo& device)
{
    return "OpenCL/use_" + device.deviceKey;
}

} // namespace

bool IsOpenCLDeviceBlacklisted(const wxString& blacklist, const wxString& platformName,
                               const wxString& deviceName)
{
    if (blacklist.empty())
        return false;
    const wxString platform = platformName.Lower(), device = deviceName.Lower();
    wxStringTokenizer pieces(blacklist.Lower(), ",", wxTOKEN_RET_EMPTY_ALL);
    while (pieces.HasMoreTokens())
    {
        wxString piece = pieces.GetNextToken();
        piece.Trim(true).Trim(false);
        if (platform.Contains(piece) || device.Contains(piece))
            return true;
    }
    return false;
}

wxString DefaultOpenCLBlacklist()
{
    const wxPlatformInfo& platform = wxPlatformInfo::Get();
    if ((platform.GetOperatingSystemId() & wxOS_MAC) && platform.CheckOSVersion(10, 13, 0))
        return "HD Graphics";
    return wxString();
}

OpenCLManager::OpenCLManager(bool allowCpuDevices) : m_allowCpuDevices(allowCpuDevices)
{
    int use = 1;
    ReadAppSettingInt("OpenCL/use", use);
    if (!ReadAppSettingString("OpenCL/Blacklist", m_blacklist))
        m_blacklist = DefaultOpenCLBlacklist();
    m_enabled = use != 0;
    if (m_enabled)
        Init();
}

OpenCLManager::~OpenCLManager() = default;

void OpenCLManager::Init()
{
    if (m_handle)
        return;
    m_handle = std::make_unique<ThreadSafeOpenCLHandle>();
    m_available = EnumerateOpenCL(m_handle.get()) > 0;
    WriteAppSettingString("OpenCL/Status", m_available ? wxString("Available.") : m_handle->GetStatusText());
    if (!m_available)
        m_handle.reset();
    else
        BuildDeviceList();
}

void OpenCLManager::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    WriteAppSettingInt("OpenCL/use", enabled ? 1 : 0);
    if (enabled)
        Init();
    else
    {
        IXA_LOCK_GUARD(m_managerLock);
        m_handle.reset();
        m_available = false;
        m_devices.clear();
    }
}

wxString OpenCLManager::GetDeviceName(int platform, int device) const
{
    return GetOpenCLDeviceName(platform, device);
}

bool OpenCLManager::IsDeviceEnabled(const OpenCLDeviceInfo& device) const
{
    int use = 1;
    ReadAppSettingInt(DeviceSettingKey(device), use);
    return use != 0;
}

void OpenCLManager::SetDeviceEnabled(const OpenCLDeviceInfo& device, bool enabled)
{
    WriteAppSettingInt(DeviceSettingKey(device), enabled ? 1 : 0);
}

int OpenCLManager::BuildDeviceList()
{
    IXA_LOCK_GUARD(m_managerLock);
    m_devices.clear();
    if (!m_available)
        return 0;
    const int platforms = GetOpenCLPlatformCount();
    for (int p = 0; p < platforms; ++p)
    {
        const wxString platformName = GetOpenCLPlatformName(p);
        const int devices = GetOpenCLPlatformDeviceCount(p);
        for (int d = 0; d < devices; ++d)
        {
            if ((GetOpenCLDeviceType(p, d) & CL_DEVICE_TYPE_CPU) && !m_allowCpuDevices)
                continue;
            const wxString deviceName = GetOpenCLDeviceName(p, d);
            if (IsOpenCLDeviceBlacklisted(m_blacklist, platformName, deviceName))
                continue;
            auto info = std::make_unique<OpenCLDeviceInfo>();
            info->platformIndex = p;
            info->deviceIndex = d;
            info->deviceKey =
                platformName + "-" + deviceName + wxString::Format("-%u-%u", unsigned(p), unsigned(d));
            info->handle = m_handle.get();
            m_devices.push_back(std::move(info));
        }
    }
    return int(m_devices.size());
}

OpenCLManager* GetAppOpenCLManager()
{
    return g_appManager;
}

void SetAppOpenCLManager(OpenCLManager* manager)
{
    g_appManager = manager;
}
