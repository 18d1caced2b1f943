import { Copy, FolderOpen, TriangleAlert } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { errorText, EVENTS, listen } from "../bridge";
import { SettingText } from "../main-view/SettingText";
import { Switch } from "../main-view/Switch";
import {
  copyText,
  isOutputState,
  loadOutputState,
  openOutputFolder,
  parseOscName,
  parsePort,
  saveOutputSettings,
  withChange,
  type OutputPart,
  type OutputSettings,
  type OutputState,
} from "./output-settings";
import "./outputs.css";

interface FieldProps {
  label: string;
  value: string;
  width: "host" | "port";
  // Returns false when the text is refused; the field then goes back to the saved value.
  onCommit: (text: string) => boolean;
}

// A text field that applies its value on Enter or when it loses focus.
function CommitField({ label, value, width, onCommit }: FieldProps) {
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  const commit = () => {
    if (draft !== value && !onCommit(draft)) setDraft(value);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") commit();
    if (event.key === "Escape") setDraft(value);
  };
  return (
    <label className={`outputs-field outputs-field--${width}`}>
      <span>{label}</span>
      <input
        value={draft}
        aria-label={label}
        spellCheck={false}
        inputMode={width === "port" ? "numeric" : "text"}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}

interface SwitchLineProps {
  title: string;
  state: string;
  label: string;
  checked: boolean;
  onChange: (next: boolean) => void;
}

// An output's title, its state in words and its switch.
function SwitchLine({ title, state, label, checked, onChange }: SwitchLineProps) {
  return (
    <div className="outputs-line">
      <SettingText title={title} state={state} />
      <Switch checked={checked} label={label} onChange={onChange} />
    </div>
  );
}

function Problem({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p className="outputs-problem" role="alert">
      {text}
    </p>
  );
}

// "直播输出": the browser source, the text file, OSC and the local-network switch. Every change is
// saved by the core and takes effect at once; the core's status (a taken port...) is shown here.
export function OutputsSection() {
  const [state, setState] = useState<OutputState | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let active = true;
    loadOutputState().then(
      (loaded) => active && isOutputState(loaded) && setState(loaded),
      (error: unknown) => active && setProblem(errorText(error)),
    );
    const release = listen<unknown>(EVENTS.outputsStatus, (next) => isOutputState(next) && setState(next));
    return () => {
      active = false;
      release();
    };
  }, []);

  if (!state) {
    return (
      <div className="settings-group outputs-group" aria-label="直播输出">
        <h3 className="outputs-heading">直播输出</h3>
        <Problem text={problem} />
      </div>
    );
  }

  const { settings, status } = state;
  const save = (next: OutputSettings) => {
    setProblem(null);
    saveOutputSettings(next).then(
      (applied) => isOutputState(applied) && setState(applied),
      (error: unknown) => setProblem(errorText(error)),
    );
  };
  const change = <P extends OutputPart>(part: P, fields: Partial<OutputSettings[P]>) =>
    save(withChange(settings, part, fields));
  const commitPort = (part: "browserSource" | "osc") => (text: string) => {
    const port = parsePort(text);
    if (port === null) return false;
    change(part, { port });
    return true;
  };
  const commitOscName = (key: "rmssd" | "contact") => (text: string) => {
    const name = parseOscName(text);
    if (name === null) return false;
    change("osc", { names: { ...settings.osc.names, [key]: name } });
    return true;
  };
  const copyAddress = (address: string) => {
    copyText(address).then(
      () => setCopied(true),
      () => setProblem("无法复制地址，请手动选择复制"),
    );
  };
  const source = settings.browserSource;
  const sourceState = source.enabled ? (status.browserSource.running ? "运行中" : "未启动") : "已关闭";

  return (
    <section className="settings-group outputs-group" aria-labelledby="outputs-heading">
      <h3 id="outputs-heading" className="outputs-heading">
        直播输出
      </h3>
      <Problem text={status.settingsFile?.error} />

      <div className="settings-row outputs-row">
        <SwitchLine
          title="浏览器源"
          state={sourceState}
          checked={source.enabled}
          label="浏览器源"
          onChange={(enabled) => change("browserSource", { enabled })}
        />
        {source.enabled && (
          <div className="outputs-details">
            {status.browserSource.address && (
              <div className="outputs-address">
                <code data-testid="browser-source-address">{status.browserSource.address}</code>
                <button
                  type="button"
                  className="pill-button small"
                  onClick={() => copyAddress(status.browserSource.address ?? "")}
                  onBlur={() => setCopied(false)}
                >
                  <Copy size={12} aria-hidden="true" />
                  {copied ? "已复制" : "复制"}
                </button>
              </div>
            )}
            <CommitField label="端口" width="port" value={String(source.port)} onCommit={commitPort("browserSource")} />
            <Problem text={status.browserSource.error} />
          </div>
        )}
      </div>

      <div className="settings-row outputs-row">
        <SwitchLine
          title="局域网访问"
          state={source.allowLan ? "局域网内可访问" : "仅本机"}
          checked={source.allowLan}
          label="允许局域网访问"
          onChange={(allowLan) => change("browserSource", { allowLan })}
        />
        {source.allowLan && (
          <p className="outputs-warning" role="note">
            <TriangleAlert size={14} aria-hidden="true" />
            同一网络中的任何设备都能读取你的心率。只在用第二台电脑直播时开启。
          </p>
        )}
      </div>

      <div className="settings-row outputs-row">
        <SwitchLine
          title="文本文件"
          state={settings.textFile.enabled ? "正在写入" : "已关闭"}
          checked={settings.textFile.enabled}
          label="文本文件"
          onChange={(enabled) => change("textFile", { enabled })}
        />
        {settings.textFile.enabled && (
          <div className="outputs-details">
            <div className="outputs-address">
              <code data-testid="text-file-path">{settings.textFile.path}</code>
              <button
                type="button"
                className="pill-button small"
                onClick={() => openOutputFolder().catch((error: unknown) => setProblem(errorText(error)))}
              >
                <FolderOpen size={12} aria-hidden="true" />
                打开文件夹
              </button>
            </div>
            <Problem text={status.textFile.error} />
          </div>
        )}
      </div>

      <div className="settings-row outputs-row">
        <SwitchLine
          title="OSC 输出"
          state={settings.osc.enabled ? `${settings.osc.host}:${settings.osc.port}` : "已关闭"}
          checked={settings.osc.enabled}
          label="OSC 输出"
          onChange={(enabled) => change("osc", { enabled })}
        />
        {settings.osc.enabled && (
          <div className="outputs-details outputs-fields">
            <CommitField
              label="主机"
              width="host"
              value={settings.osc.host}
              onCommit={(text) => {
                if (text.trim() === "") return false;
                change("osc", { host: text.trim() });
                return true;
              }}
            />
            <CommitField label="端口" width="port" value={String(settings.osc.port)} onCommit={commitPort("osc")} />
            <CommitField
              label="RMSSD 参数"
              width="host"
              value={settings.osc.names.rmssd ?? ""}
              onCommit={commitOscName("rmssd")}
            />
            <CommitField
              label="佩戴接触参数"
              width="host"
              value={settings.osc.names.contact ?? ""}
              onCommit={commitOscName("contact")}
            />
            <Problem text={status.osc.error} />
          </div>
        )}
      </div>
      <Problem text={problem} />
    </section>
  );
}
