<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CTuvoNguiNgui</name>
    <message>
        <source>Tuvo Assistant</source>
        <translation>Tuvo Assistant</translation>
    </message>
</context>
<context>
    <name>CTuvoGuiMan</name>
    <message>
        <source>Widget or module error occured</source>
        <translation>Widget or module error occured</translation>
    </message>
</context>
<context>
    <name>CTuvoSplashDialog</name>
    <message>
        <source>Kestrel Searching Devices</source>
        <translation>Kestrel Searching Devices</translation>
    </message>
    <message>
        <source>Searching Devices...</source>
        <translation>Searching Devices...</translation>
    </message>
    <message>
        <source>Remark: Waiting for TCP/IP initialisation</source>
        <translation>Remark: Waiting for TCP/IP initialisation</translation>
    </message>
    <message>
        <source>Tuvo Assistant</source>
        <translation>Tuvo Assistant</translation>
    </message>
    <message>
        <source>No Kestrel device could be found.

Select Continue if you want to start monitoring device activity. Select Troubleshoot if you want to diagnose your problem.</source>
        <translation>No Kestrel device could be found.

Select Continue if you want to start monitoring device activity. Select Troubleshoot if you want to diagnose your problem.</translation>
    </message>
    <message>
        <source>&amp;Continue</source>
        <translation>&amp;Continue</translation>
    </message>
    <message>
        <source>&amp;Troubleshoot</source>
        <translation>&amp;Troubleshoot</translation>
    </message>
</context>
<context>
    <name>CTuvoSystrayDeviceIcon</name>
    <message>
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>Show Kestrel Status</source>
        <translation>Show Kestrel Status</translation>
    </message>
    <message>
        <source>Select Device</source>
        <translation>Select Device</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>Diagnostics</translation>
    </message>
    <message>
        <source>Write log file to disk</source>
        <translation>Write log file to disk</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Data Collector Explorer</source>
        <translation>Data Collector Explorer</translation>
    </message>
    <message>
        <source>Device not found</source>
        <translation>Device not found</translation>
    </message>
    <message>
        <source>Password protected</source>
        <translation>Password protected</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>PPP disconnected</source>
        <translation>PPP disconnected</translation>
    </message>
    <message>
        <source>PPP connected</source>
        <translation>PPP connected</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>: #</source>
        <translation>: #</translation>
    </message>
    <message>
        <source>No device found</source>
        <translation>No device found</translation>
    </message>
    <message>
        <source>No device selected</source>
        <translation>No device selected</translation>
    </message>
    <message>
        <source>Tuvo Assistant</source>
        <translation>Tuvo Assistant</translation>
    </message>
    <message>
        <source>File already exists. Overwrite?</source>
        <translation>File already exists. Overwrite?</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CTuvoWriteLogDialog</name>
    <message>
        <source>Save As</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>XML files (*.xml)</source>
        <translation>XML files (*.xml)</translation>
    </message>
</context>
</TS>
