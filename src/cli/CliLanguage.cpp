/*
 * Puts the program's Chinese output lines into English from two phrase tables, and picks the
 * language from the locale. inEnglish() sets a port prefix aside and gives the rest to
 * translate(), which tries an exact message, then the patterns with values, then the replacement
 * of known parts, and returns the text unchanged when none of these fits. Values caught by a
 * pattern go through translate() again. The lookup structures are built from the message table on
 * first use and kept; nothing else is stored between calls.
 */
#include "cli/CliLanguage.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QRegularExpression>

namespace {

// One row of a table. In kMessages a '%' in zh decides the lookup: rows without one go into
// exactMessages() and must equal the text, rows with one become a regular expression in
// patterns(). Rows of kParts are plain replacements, where no marker is read.
struct Phrase {
    const char16_t *zh; // %1..%9 stand for values
    // Markers are matched by number, not by place, so the English may order the values
    // differently. A number that zh lacks would be printed as it stands, for example %3.
    const char16_t *en;
};

// Whole messages, in Chinese as the program writes them, with their English. A
// message with values is matched as a pattern; more particular patterns come before
// the general ones they would also fit.
const Phrase kMessages[] = {
    // results
    {u"查询完成.", u"Query done."},
    {u"读取模块版本完成.", u"Version read."},
    {u"恢复出厂设置发出，请查看返回信息", u"Factory reset sent; see the reply"},
    {u"自定义设置发出，请查看返回信息", u"Frame sent; see the reply"},
    {u"模块已重启", u"Module restarted"},
    {u"设置完成，回读一致", u"Set; the read-back matches"},
    {u"设置未生效：回读的参数与设置不同", u"Setting not taken: the read-back differs from the setting"},
    {u"模块未确认设置", u"The module did not confirm the setting"},
    {u"#%1 模块未确认设置", u"#%1 the module did not confirm the setting"},
    {u"模块没有在%1ms内确认设置（可用 --timeout 加长）",
     u"The module did not confirm the setting within %1 ms (--timeout gives it longer)"},
    {u"#%1 模块没有在%2ms内确认设置（可用 --timeout 加长）",
     u"#%1 the module did not confirm the setting within %2 ms (--timeout gives it longer)"},
    {u"模块没有在%1ms内应答（可用 --timeout 加长）",
     u"The module did not answer within %1 ms (--timeout gives it longer)"},
    {u"线路回显：收到的是发出的命令，没有模块应答",
     u"The line echoes: what came back is the command sent, no module answered"},
    {u"#%1 第%2次重试（%3）", u"#%1 retry %2 (%3)"},
    {u"#%1 再次尝试：上次有命令没有应答", u"#%1 tried again: a command went unanswered last time"},
    {u"#%1 仍有命令没有应答：请检查模块的连接，或取下换下一个",
     u"#%1 commands still go unanswered: check the module's connection, or take it off for the next"},
    {u"#%1 端口恢复：同一模块重新设置", u"#%1 the port is back: the same module is set again"},
    {u"#%1 端口恢复：同一模块重新核对", u"#%1 the port is back: the same module is checked again"},
    {u"选项 --settle 只用于 set 和 series set", u"option --settle is for set and series set only"},
    {u"选项 --settle 必须是0~%1毫秒：%2", u"option --settle is 0 to %1 ms: %2"},
    {u"已中断", u"Interrupted"},
    {u"查询失败", u"Query failed"},
    {u"版本读取失败", u"Version read failed"},
    {u"模块重启失败", u"Restart failed"},
    {u"设置失败", u"Setting failed"},
    {u"设置后查询失败", u"The query after the setting failed"},
    {u"恢复出厂设置失败", u"Factory reset failed"},
    {u"发送失败", u"Send failed"},
    {u"%1，模块没有响应", u"%1: no answer from the module"},
    {u"%1，模块没有在%2ms内应答（可用 --timeout 加长）",
     u"%1: the module did not answer within %2 ms (--timeout gives it longer)"},
    {u"%1，线路回显：收到的是发出的命令，没有模块应答",
     u"%1: the line echoes: what came back is the command sent, no module answered"},
    {u"%1，收到的不是这条命令的应答（%2）", u"%1: what came is no answer to this command (%2)"},
    // the port
    {u"端口%1无法打开（%2）", u"Cannot open port %1 (%2)"},
    {u"端口%1发送失败（%2）：模式B发送受阻：CTS未连接？请改用模式A",
     u"Port %1: the write failed (%2): mode B cannot send: CTS not connected? Use mode A"},
    {u"端口%1发送失败（%2）", u"Port %1: the write failed (%2)"},
    {u"端口%1已断开（%2）", u"Port %1 went away (%2)"},
    {u"端口%1已断开", u"Port %1 went away"},
    {u"%1，等待重新连接…", u"%1; waiting for it to come back…"},
    {u"端口%1已重新打开：等待模块…", u"Port %1 is back: waiting for a module…"},
    {u"端口%1无法重新打开（%2），继续等待…", u"Port %1 cannot be opened again (%2); still waiting…"},
    {u"设备不存在", u"no such device"},
    {u"权限不足", u"permission denied"},
    {u"设备忙", u"device busy"},
    {u"被其他程序占用", u"in use by another program"},
    {u"被其他程序占用：进程号%1", u"in use by another program: process %1"},
    {u"被其他程序占用：%1，进程号%2", u"in use by %1, process %2"},
    {u"锁文件已失效：进程%1已不存在", u"stale lock file: process %1 is gone"},
    {u"锁文件已失效：内容无法识别", u"stale lock file: its content is not understood"},
    {u"锁文件异常：%1不是普通文件", u"odd lock file: %1 is not a regular file"},
    {u"锁文件异常：%1过大", u"odd lock file: %1 is too large"},
    {u"打开失败，错误号%1", u"open failed, error %1"},
    {u"打开失败：%1", u"open failed: %1"},
    // the series
    {u"端口%1，模块类型%2：等待模块…（Ctrl+C 结束）", u"Port %1, module type %2: waiting for a module… (Ctrl+C ends)"},
    {u"端口%1，模块类型%2：只核对，不写入；等待模块…（Ctrl+C 结束）",
     u"Port %1, module type %2: checking only, nothing is written; waiting for a module… (Ctrl+C ends)"},
    {u"同一模块，已设置", u"Same module, set already"},
    {u"同一模块，已核对", u"Same module, checked already"},
    {u"模块已取下：等待下一个模块…", u"Module taken off: waiting for the next one…"},
    {u"请取下模块，再插入下一个…", u"Take the module off and put on the next one…"},
    {u"结束：配置成功%1个，失败%2个，其中%3个未记录", u"End: %1 set, %2 failed, %3 of them not recorded"},
    {u"结束：核对成功%1个，失败%2个，其中%3个未记录", u"End: %1 checked OK, %2 failed, %3 of them not recorded"},
    {u"#%1 已设置，但记录未能写入", u"#%1 set, but its record could not be written"},
    {u"#%1 的记录未能写入", u"#%1: its record could not be written"},
    {u"结束：配置成功%1个，失败%2个", u"End: %1 set, %2 failed"},
    {u"结束：核对成功%1个，失败%2个", u"End: %1 checked OK, %2 failed"},
    {u"端口%1：成功%2个，失败%3个", u"Port %1: %2 OK, %3 failed"},
    {u"已完成 %1：成功 %2，失败 %3", u"Done %1: %2 OK, %3 failed"},
    {u"%1：已停止", u"%1: stopped"},
    {u"日志文件%1不是普通文件", u"The log file %1 is not a regular file"},
    {u"无法写入日志文件%1（%2）", u"Cannot write the log file %1 (%2)"},
    {u"日志文件%1写入失败（%2）", u"Writing the log file %1 failed (%2)"},
    {u"无法读取日志文件%1（%2）", u"Cannot read the log file %1 (%2)"},
    {u"日志文件%1是UTF-8编码，本程序的记录用GBK：请换一个文件，或先把它转回GBK",
     u"The log file %1 is UTF-8; this program's record is GBK: choose another file, or convert it back to GBK"},
    {u"日志文件%1不是本程序的记录（第一行应为：%2），请换一个文件",
     u"The log file %1 is no record of this program (its first line should be: %2): choose another file"},
    {u"日志文件%1按旧的格式记录（9列，没有序号、模块ID、自定义数据、原因和批次）；新的日志文件才用新的格式",
     u"The log file %1 keeps its earlier layout (9 columns, without index, module ID, user data, reason and "
     u"batch); a new log file gets the new layout"},
    // the command line
    {u"%1（yunfanrf-cli --help 查看用法）", u"%1 (yunfanrf-cli --help shows the usage)"},
    {u"未知选项：%1", u"unknown option: %1"},
    {u"选项 %1 不带值", u"option %1 takes no value"},
    {u"选项 %1 缺少值", u"option %1 needs a value"},
    {u"缺少命令", u"no command given"},
    {u"未知命令：%1", u"unknown command: %1"},
    {u"未知的模块类型：%1（可用 QD、KVL、KV）", u"unknown module type: %1 (QD, KVL, KV)"},
    {u"请用 --type 指定模块类型（QD、KVL、KV）", u"name the module type with --type (QD, KVL, KV)"},
    {u"串口波特率必须是 600、1200、2400、4800、9600、19200 或 38400：%1",
     u"the line speed must be 600, 1200, 2400, 4800, 9600, 19200 or 38400: %1"},
    {u"USB模式必须是 A 或 B：%1", u"the USB mode must be A or B: %1"},
    {u"等待回复的时间必须是%1~%2毫秒：%3", u"the reply time-out must be %1 to %2 ms: %3"},
    {u"选项 --log 只用于 series", u"option --log is for series only"},
    {u"选项 --port 只能给一次（series 除外）", u"option --port may be given only once (except for series)"},
    {u"端口%1和%2是同一设备", u"ports %1 and %2 are the same device"},
    {u"选项 --save 只用于 query", u"option --save is for query only"},
    {u"选项 --bell 只用于 series", u"option --bell is for series only"},
    {u"选项 --count 只用于 series", u"option --count is for series only"},
    {u"选项 --count 必须是1~%1：%2", u"option --count is 1 to %1: %2"},
    {u"选项 --stop-on-fail 只用于 series", u"option --stop-on-fail is for series only"},
    {u"选项 --retries 只用于 series", u"option --retries is for series only"},
    {u"选项 --retries 必须是0~%1：%2", u"option --retries is 0 to %1: %2"},
    {u"选项 --retries 不用于 series check：核对时不写入模块",
     u"option --retries is not for series check: a check writes nothing to the module"},
    {u"选项 --batch 只用于 series", u"option --batch is for series only"},
    {u"选项 --batch 最多%1个字符：%2个", u"option --batch takes at most %1 characters: %2 given"},
    {u"选项 --batch 不能含控制字符（回车、换行、制表符等）",
     u"option --batch cannot hold control characters (CR, LF, tab and the like)"},
    {u"选项 --batch 含有日志文件（GBK）无法保存的字符：%1",
     u"option --batch holds a character the log file (GBK) cannot keep: %1"},
    {u"选项 --bell 必须是 ok、fail 或 none：%1", u"option --bell is ok, fail or none: %1"},
    {u"选项 --from 只用于 set、series set 和 series check",
     u"option --from is for set, series set and series check only"},
    {u"命令 %1 需要 --port DEVICE：%2", u"command %1 needs --port DEVICE: %2"},
    {u"没有找到USB串口设备，请用 --port 指定端口（yunfanrf-cli ports 列出串口设备）",
     u"no USB serial adapter found; name the port with --port (yunfanrf-cli ports lists the serial devices)"},
    {u"有%1个USB串口设备（%2），请用 --port 选择一个", u"%1 USB serial adapters (%2): choose one with --port"},
    {u"未指定 --port，使用唯一的USB串口设备%1（%2）", u"no --port given: using the only USB serial adapter, %1 (%2)"},
    {u"未指定 --port，使用唯一的USB串口设备%1", u"no --port given: using the only USB serial adapter, %1"},
    {u"没有找到串口设备", u"No serial devices found"},
    {u"%1 缺少16进制命令字", u"%1 needs a frame in hex"},
    {u"%1 不带参数：%2", u"%1 takes no arguments: %2"},
    {u"(%1)模块没有重启命令", u"%1 modules have no restart command"},
    {u"series 后面应是 set 或 check netid=… power=… airbaud=… channel=…",
     u"series is followed by set or check netid=… power=… airbaud=… channel=…"},
    {u"set 的参数应为 名称=值：%1", u"set takes NAME=VALUE: %1"},
    {u"set 不认识的参数：%1（可用 netid、power、airbaud、channel、nodeid、userdata）",
     u"set does not know %1 (netid, power, airbaud, channel, nodeid, userdata)"},
    {u"set 的参数重复：%1", u"set: %1 given twice"},
    {u"set 缺少 %1", u"set needs %1"},
    {u"(星KV)模块没有【模块ID项】，不能设置 nodeid", u"星KV modules have no module ID: nodeid cannot be set"},
    {u"(星KV)模块没有【自定义数据】，不能设置 userdata", u"星KV modules have no user data: userdata cannot be set"},
    {u"(星KV)模块没有【模块ID项】", u"星KV modules have no module ID"},
    {u"(星KV)模块没有【自定义数据】", u"星KV modules have no user data"},
    {u"send 缺少要发送的16进制命令字", u"send needs the frame to send, in hex"},
    {u"send 的命令字包含非法字符：%1", u"send: the frame holds an illegal character: %1"},
    {u"send 的命令字必须是整字节（偶数个16进制数字）：%1位",
     u"send: the frame must be whole bytes (an even number of hex digits): %1 digits"},
    {u"send 的命令字太长：%1字节（最多%2字节）", u"send: the frame is too long: %1 bytes (at most %2)"},
    // the window's field checks
    {u"输入错误，【模块ID项】必须是四位的16进制", u"Invalid input: the module ID must be four hex digits"},
    {u"输入错误，【模块ID项】包含非法字符", u"Invalid input: the module ID holds an illegal character"},
    {u"输入错误，【网络ID项】必须是四位的16进制", u"Invalid input: the network ID must be four hex digits"},
    {u"输入错误，【网络ID项】包含非法字符", u"Invalid input: the network ID holds an illegal character"},
    {u"输入错误，【通讯信道】必须是两位的16进制", u"Invalid input: the RF channel must be two hex digits"},
    {u"输入错误，【通讯信道】包含非法字符", u"Invalid input: the RF channel holds an illegal character"},
    {u"输入错误，【自定义数据】必须是四位的16进制", u"Invalid input: the user data must be four hex digits"},
    {u"输入错误，【自定义数据】包含非法字符", u"Invalid input: the user data holds an illegal character"},
    {u"输入错误，(%1)模块【通讯信道】范围应该是0~%2之间（16进制）",
     u"Invalid input: the RF channel of %1 modules lies between 0 and %2 (hex)"},
    {u"输入错误，(%1)模块【通讯信道】范围应该是0~%2之间",
     u"Invalid input: the RF channel of %1 modules lies between 0 and %2"},
    {u"输入错误，(%1)模块【RF Power】范围应该是0~%2之间",
     u"Invalid input: the RF power of %1 modules lies between 0 and %2"},
    {u"输入错误，【RF Power】必须是0~%1之间的数字：%2",
     u"Invalid input: the RF power must be a number from 0 to %1: %2"},
    {u"输入错误，【波特率】必须是0~6之间的数字：%1",
     u"Invalid input: the air baud rate must be a number from 0 to 6: %1"},
    {u"输入错误，(星KVL)模块波特率9600bps不可调整，airbaud 只能是4",
     u"Invalid input: 星KVL modules keep 9600bps, airbaud can only be 4"},
    {u"输入错误，(星KVL)模块波特率9600bps不可调整", u"Invalid input: 星KVL modules keep 9600bps"},
    // replies
    {u"回复不是18字节的设置帧（%1字节）", u"the reply is no 18-byte settings frame (%1 bytes)"},
    {u"回复不是18字节的设置帧", u"the reply is no 18-byte settings frame"},
    {u"回复的校验码不对：应为%1，收到%2", u"wrong checksum in the reply: %1 expected, %2 received"},
    {u"回复不是查询的应答（命令字节%1）", u"the reply does not answer the query (command byte %1)"},
    // the search
    {u"自动识别：正在尝试%1bps、模式%2（%3/%4）…", u"Detecting: trying %1 bit/s, mode %2 (%3/%4)…"},
    {u"自动识别：模块在%1bps、模式%2下应答，正在识别模块类型…",
     u"Detecting: the module answers at %1 bit/s, mode %2; telling its type…"},
    {u"自动识别完成：%1bps，模式%2，模块类型无法区分（%3），按%4",
     u"Detected: %1 bit/s, mode %2; the module type cannot be told (%3), taking %4"},
    {u"自动识别完成：%1bps，模式%2，模块类型可能是%3", u"Detected: %1 bit/s, mode %2; the module type may be %3"},
    {u"自动识别完成：%1bps，模式%2，回复的参数不符合任何模块类型",
     u"Detected: %1 bit/s, mode %2; the reply's values fit no module type"},
    {u"自动识别完成：%1bps，模式%2，模块类型%3", u"Detected: %1 bit/s, mode %2, module type %3"},
    {u"自动识别完成：%1bps，模式%2", u"Detected: %1 bit/s, mode %2"},
    {u"自动识别失败：各波特率和USB模式下模块都没有响应",
     u"Detection failed: the module answered at no line speed in either USB mode"},
    {u"自动识别失败：各波特率和USB模式下模块都没有响应（模式B发送受阻：CTS未连接？请改用模式A）",
     u"Detection failed: the module answered at no line speed in either USB mode (mode B cannot send: CTS not "
     u"connected? Use mode A)"},
    {u"自动识别失败：线路回显：收到的是发出的命令，没有模块应答",
     u"Detection failed: the line echoes: what came back is the command sent, no module answered"},
    {u"自动识别中止：端口已关闭", u"Detection stopped: the port closed"},
    {u"自动识别已取消", u"Detection cancelled"},
    {u"找到模块：%1bps，模式%2", u"Module found: %1 bit/s, mode %2"},
    {u"模块类型：%1", u"Module type: %1"},
    {u"模块类型无法区分（%1），按%2", u"The module type cannot be told (%1): taking %2"},
    {u"模块类型可能是%1（回复不能区分），请按模块选 %2",
     u"The module type may be %1 (the replies do not tell): choose %2 for your module"},
    {u"回复的参数不符合任何模块类型，版本回复表明不是%1，请按模块选 --type",
     u"The reply's values fit no module type, and the version answer rules out %1: choose --type for the module"},
    {u"回复的参数不符合任何模块类型，按%1", u"The reply's values fit no module type: taking %1"},
    // settings files
    {u"参数文件%1第%2行：%3", u"Settings file %1, line %2: %3"},
    {u"文件既不是GBK也不是UTF-8编码，请用GBK或UTF-8保存",
     u"the file is neither GBK nor UTF-8: save it as GBK or UTF-8"},
    {u"RF Power 的代码与文字不符：%1（代码%2是 %3）", u"RF Power: the code and the text disagree: %1 (code %2 is %3)"},
    {u"波特率的代码与文字不符：%1（代码%2是 %3）", u"Air baud: the code and the text disagree: %1 (code %2 is %3)"},
    {u"参数文件%1的文件夹不存在", u"The folder of the settings file %1 does not exist"},
    {u"参数文件%1不存在", u"The settings file %1 does not exist"},
    {u"参数文件%1不是普通文件", u"The settings file %1 is not a regular file"},
    {u"参数文件%1：%2", u"Settings file %1: %2"},
    {u"无法读取参数文件%1（%2）", u"Cannot read the settings file %1 (%2)"},
    {u"无法写入参数文件%1（%2）", u"Cannot write the settings file %1 (%2)"},
    {u"参数已保存到%1", u"Settings saved to %1"},
    {u"参数未保存：%1", u"Settings not saved: %1"},
    {u"节名应写成 [Module]：%1", u"a section line reads [Module]: %1"},
    {u"[Module] 节重复", u"[Module] twice"},
    {u"应为 名称=值：%1", u"NAME=VALUE expected: %1"},
    {u"参数应写在 [Module] 节中：%1", u"values belong in the [Module] section: %1"},
    {u"不认识的参数：%1（可用 %2）", u"unknown key: %1 (known: %2)"},
    {u"参数重复：%1", u"%1 given twice"},
    {u"没有 [Module] 节", u"no [Module] section"},
    {u"缺少模块类型 Type=", u"no module type (Type=)"},
    {u"不认识的模块类型：%1（可用 QD_47A、星KVL、星KV）", u"unknown module type: %1 (QD_47A, 星KVL, 星KV)"},
    {u"文件中的模块类型是%1，当前模块类型是%2", u"the file is for %1 modules, the type in use is %2"},
    {u"RF Power 应为列表中的一项或0~%1之间的数字：%2", u"RF Power is an item of the list or a number from 0 to %1: %2"},
    {u"波特率应为列表中的一项、0~6之间的数字或600~38400bps：%1",
     u"the air baud rate is an item of the list, a number from 0 to 6 or 600 to 38400bps: %1"},
    {u"RF Power %1 超出(%2)模块的范围0~%3", u"RF Power %1 lies outside the range of %2 modules, 0 to %3"},
    {u"波特率 %1 超出(%2)模块的范围", u"air baud rate %1 lies outside the range of %2 modules"},
    // the checksum tool
    {u"校验码已经生成", u"Checksum made"},
    {u"校验码已经生成,已经替换入发出命令字.", u"Checksum made, put into the command."},
    // a failure with its reason, the most general form: last
    {u"%1，%2", u"%1: %2"},
};

// Parts of lines made of known pieces (read-out lines, the series' module lines, the
// device list), longer pieces first; then the punctuation.
const Phrase kParts[] = {
    {u"模块版本号：", u"Version: "},
    {u"模块ID:", u"Module ID:"},
    {u"组网ID:", u"Network ID:"},
    {u"波特率:", u"Air baud:"},
    {u"RF信道:", u"RF channel:"},
    {u"自定义数据:", u"User data:"},
    {u"(返回参数错误)", u"(invalid in the reply)"},
    {u"(参数错误)", u"(invalid)"},
    {u"，回读为", u", read back "},
    {u"回读为", u"read back "},
    {u"应为", u" should be "},
    {u"描述：", u"description: "},
    {u"制造商：", u"maker: "},
    {u"序列号：", u"serial number: "},
    {u"总和", u"sum "},
    {u"余数", u"remainder "},
    {u"校验码:", u"checksum: "},
    {u"发出命令:", u"command: "},
    {u"FAIL（", u"FAIL ("},
    {u"版本读取失败", u"version read failed"},
    {u"设置后查询失败", u"the query after the setting failed"},
    {u"模块没有响应", u"no answer from the module"},
    {u"已断开", u" went away"},
    {u"端口", u"port "},
    {u" 或 ", u" or "},
    {u"或", u" or "},
    {u"（", u" ("},
    {u"）", u")"},
    {u"，", u", "},
    {u"；", u"; "},
    {u"：", u": "},
    {u"、", u", "},
};

// Tests one UTF-16 unit: the common ideographs, the CJK punctuation such as 、 (U+3001) and the
// full-width forms such as （ (U+FF08). Punctuation counts too, so a line with English words but a
// full-width bracket still goes through the tables. The ellipsis … (U+2026) lies outside and may
// stay in English text.
bool isChinese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// Whether Chinese is left, the module type names (星KV, 星KVL) not counted.
bool hasChinese(QString s)
{
    // 星 is itself an ideograph, so without this a line naming a type would never pass as English.
    // Taking out 星KV leaves just the L of 星KVL, so one removal serves both names. The string came
    // by value; the caller's text is untouched.
    s.remove(QStringLiteral("星KV"));
    for (const QChar c : std::as_const(s)) {
        if (isChinese(c))
            return true;
    }
    return false;
}

// A kMessages row with values, made ready for matching; its capture groups and order run in
// parallel, group i + 1 belonging to order[i].
struct Pattern {
    QRegularExpression zh;
    QList<int> order; // the %n of each capture, in order
    QString en;
    // Without the extra condition this form would take nearly any line with a full-width comma
    // inside it, and lists of field values would be read as a failure with its reason.
    bool general = false; // "%1，%2": taken only where both parts are known
};

// The patterns in table order, which translate() relies on since it takes the first that fits:
// 参数文件%1第%2行：%3 has to come before 参数文件%1：%2, which would otherwise swallow the line number into
// the file name. A new row belongs above the more general ones it would also fit.
const QList<Pattern> &patterns()
{
    // Built by the lambda on the first call and kept for the life of the program, so the reference
    // handed out stays valid and no expression is compiled twice.
    static const QList<Pattern> list = [] {
        QList<Pattern> out;
        // One digit from 1 to 9, so a message can hold nine different values; %10 would be read as
        // %1 followed by a 0.
        static const QRegularExpression marker(QStringLiteral("%([1-9])"));
        for (const Phrase &p : kMessages) {
            const QString zh = QString::fromUtf16(p.zh);
            if (!zh.contains(QLatin1Char('%')))
                continue;
            Pattern pat;
            QString re = QStringLiteral("^");
            // Where the literal text after the last marker begins. For 端口%1已断开 the loop adds 端口
            // and a group, and the tail adds 已断开, which amounts to ^端口(.+?)已断开$.
            qsizetype at = 0;
            QRegularExpressionMatchIterator it = marker.globalMatch(zh);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // The literal text is escaped because messages hold characters such as ( [ + .
                // that a regular expression would read as operators. The group takes at least one
                // character, so an empty value never matches, and as few as possible, so a value
                // ends at the first place where the rest still fits.
                re += QRegularExpression::escape(zh.mid(at, m.capturedStart() - at)) + QStringLiteral("(.+?)");
                pat.order.append(m.captured(1).toInt());
                at = m.capturedEnd();
            }
            re += QRegularExpression::escape(zh.mid(at)) + QStringLiteral("$");
            // Lets a value span line breaks, which a dot would not match by default.
            pat.zh = QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption);
            pat.en = QString::fromUtf16(p.en);
            // Compares with the row's exact text: rewording that row in kMessages without this
            // line would drop the extra condition in translate().
            pat.general = zh == QStringLiteral("%1，%2");
            out.append(pat);
        }
        return out;
    }();
    return list;
}

// The messages without values, keyed by their whole Chinese text. translate() uses it twice: for a
// direct hit, and to check that the first half of the general form is a known failure.
const QHash<QString, QString> &exactMessages()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> out;
        for (const Phrase &p : kMessages) {
            const QString zh = QString::fromUtf16(p.zh);
            if (!zh.contains(QLatin1Char('%')))
                out.insert(zh, QString::fromUtf16(p.en));
        }
        return out;
    }();
    return map;
}

// Works from the strictest match to the loosest. 设置失败，收到的不是这条命令的应答（回复不是18字节的设置帧（12字节）） is no exact
// message but fits a pattern with two values; 设置失败 gives Setting failed, and the second value fits
// a pattern of its own. The result is: Setting failed: what came is no answer to this command (the
// reply is no 18-byte settings frame (12 bytes)).
QString translate(const QString &text, int depth)
{
    // Numbers, device names and text already in English leave here, which is also where the
    // recursion ends for such values.
    if (!hasChinese(text))
        return text;
    if (const auto it = exactMessages().constFind(text); it != exactMessages().constEnd())
        return it.value();
    // inEnglish() starts at 0 and each value is one deeper, so patterns may nest four levels; a
    // value at depth 4 gets just the exact lookup and the parts. This bounds the work for a line
    // that keeps splitting.
    if (depth < 4) {
        for (const Pattern &p : patterns()) {
            const QRegularExpressionMatch m = p.zh.match(text);
            if (!m.hasMatch())
                continue;
            QHash<int, QString> values;
            // Stays true while every value so far came out free of Chinese. Only the general form
            // asks for it: elsewhere a Chinese file name stays as it is, so 参数已保存到参数.ini becomes
            // Settings saved to 参数.ini.
            bool whole = true;
            for (qsizetype i = 0; i < p.order.size(); ++i) {
                const QString value = translate(m.captured(int(i + 1)), depth + 1);
                whole = whole && !hasChinese(value);
                values.insert(p.order.at(i), value);
            }
            // The general "failure, reason" form only for a known failure and a known reason.
            if (p.general && (!whole || !exactMessages().contains(m.captured(1))))
                continue;
            // Filled in one pass over the English, so a value that itself contains %2 is not
            // expanded again, as it could be with one replacement after another.
            QString en;
            for (qsizetype i = 0; i < p.en.size(); ++i) {
                const QChar c = p.en.at(i);
                // digitValue() is -1 for a character that is no digit, a key never stored, so a
                // percent sign without a known marker is copied as it is. The ++i below steps over
                // the digit.
                if (c == QLatin1Char('%') && i + 1 < p.en.size() && values.contains(p.en.at(i + 1).digitValue())) {
                    en += values.value(p.en.at(++i).digitValue());
                    continue;
                }
                en += c;
            }
            return en;
        }
    }
    // Reached when no pattern was taken. 组网ID:1A2B，RF信道:05 fits the general form, but its first
    // half is no exact message, so the loop went on; the parts then give Network ID:1A2B, RF
    // channel:05.
    QString parts = text;
    // Each row replaces all its occurrences before the next row runs, so the order shows in the
    // result: 或 with spaces around it precedes the bare 或, which would otherwise leave doubled
    // spaces around the English word.
    for (const Phrase &p : kParts)
        parts.replace(QString::fromUtf16(p.zh), QString::fromUtf16(p.en));
    // Judged after all replacements, so one unknown piece, or a full-width mark absent from kParts
    // such as 【, discards them all and gives back the original.
    return hasChinese(parts) ? text : parts;
}

} // namespace

// The environment comes in as a function, so the result depends on nothing but its answers. With
// LC_ALL empty, LC_MESSAGES en_US.UTF-8 and LANG zh_CN.UTF-8 the result is English, because the
// search stops at the first variable that is not empty.
CliLanguage cliLanguageFrom(const std::function<QString(const char *name)> &environment)
{
    QString locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(name);
        if (!locale.isEmpty())
            break;
    }
    // When all three are empty, locale is an empty string after the loop, which does not start
    // with zh, so English results. Case is ignored; ZH_CN counts too.
    return locale.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) ? CliLanguage::Chinese : CliLanguage::English;
}

// Differs from cliLanguageFrom() in one case: with all three variables empty it asks the system
// locale, where the other would answer English. That test must come first for this reason.
CliLanguage cliLanguage()
{
    // qEnvironmentVariable() gives a null string for a variable that is not set, so unset and
    // empty are treated alike.
    const auto environment = [](const char *name) { return qEnvironmentVariable(name); };
    // Windows sets none of these: there the user's own language decides.
    if (environment("LC_ALL").isEmpty() && environment("LC_MESSAGES").isEmpty() && environment("LANG").isEmpty())
        return QLocale::system().language() == QLocale::Chinese ? CliLanguage::Chinese : CliLanguage::English;
    return cliLanguageFrom(environment);
}

// With [COM3] #2 模块未确认设置 the prefix [COM3] is set aside and the rest gives #2 the module did not
// confirm the setting. Left in place, the prefix would keep patterns that begin with fixed text,
// such as #%1, from fitting, as they are anchored at the start.
QString inEnglish(const QString &line)
{
    // A series' line begins with its port, "[<port>] ": kept as it is.
    static const QRegularExpression onPort(QStringLiteral("^(\\[[^\\]\\n]*\\] )(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // The split is made here and not in translate(), so a value that begins with a bracket is
    // looked up whole: in 参数文件a.ini第3行：[Module] 节重复 the last value gives [Module] twice.
    if (const QRegularExpressionMatch m = onPort.match(line); m.hasMatch())
        return m.captured(1) + translate(m.captured(2), 0);
    return translate(line, 0);
}
