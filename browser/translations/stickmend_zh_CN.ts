<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>stickmend::EngineTexts</name>
    <message>
        <source>Read error</source>
        <translation>读取错误</translation>
    </message>
    <message>
        <source>Cannot read sector %1 (or one of the %6 after it) of %3: %4 (error %5).</source>
        <translation>读取扇区时出现错误, 错误%5: %4
drv:%3 LBA:%1 模块:%2</translation>
    </message>
    <message>
        <source>Cannot read sector %1 of %3: %4 (error %5).</source>
        <translation>读取扇区时出现错误, 错误%5: %4
drv:%3 LBA:%1 模块:%2</translation>
    </message>
    <message>
        <source>Abort, retry or ignore?</source>
        <translation>中断, 重试 或 忽略?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>忽略</translation>
    </message>
</context>
<context>
    <name>stickmend::TOptionsDialog</name>
    <message>
        <source>Drive</source>
        <translation>驱动器</translation>
    </message>
    <message>
        <source>Physical drive (Win9x)</source>
        <translation>物理驱动器(Win9x)</translation>
    </message>
    <message>
        <source>Use the BIOS services (INT13)</source>
        <translation>使用BIOS中的服务(INT13)</translation>
    </message>
    <message>
        <source>Use the BIOS services (INT13 Extensions)</source>
        <translation>使用BIOS中的服务 (INT13 Extensions)</translation>
    </message>
    <message>
        <source>Logical drive (Win9x)</source>
        <translation>逻辑驱动器(Win9x)</translation>
    </message>
    <message>
        <source>Full read (INT25)</source>
        <translation>完全读取(INT25)</translation>
    </message>
    <message>
        <source>Show Windows error messages</source>
        <translation>显示WINDOWS发生的错误</translation>
    </message>
    <message>
        <source>Read data from the cache first</source>
        <translation>先读取缓存中的数据</translation>
    </message>
</context>
</TS>
