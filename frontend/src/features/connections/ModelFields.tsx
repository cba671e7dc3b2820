// The "默认模型" and "思考等级" fields of both connection dialogs, over the options the service
// offers for one tool and group. `preferred` names a model (and level) to keep when offered.
import { RotateCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ConnectionModelOption, StoredProvider } from '../../shared/api/types';
import { isKnownTool } from '../../shared/tools';
import { useCommand } from '../../shared/api/useCommand';
import { errorText } from '../../shared/format';
import { defaultReasoningLevel, orderedReasoningLevels } from './rules';

export interface ModelChoice {
  loading: boolean;
  model: string | null;
  reasoningEffort: string | null;
}

type Options = { state: 'loading' } | { state: 'ready'; models: ConnectionModelOption[] } | { state: 'failed'; error: string };

function pick(models: ConnectionModelOption[], preferred: { model: string | null; effort: string | null } | null) {
  const kept = preferred?.model ? models.find((m) => m.id === preferred.model) : undefined;
  const model = kept ?? models[0];
  if (!model) return { model: '', effort: '' };
  const effort =
    kept && preferred?.effort && model.reasoningLevels.some((l) => l.effort === preferred.effort)
      ? preferred.effort
      : defaultReasoningLevel(model);
  return { model: model.id, effort };
}

export function ModelFields({
  tool,
  groupId,
  preferred,
  disabled,
  onChange,
}: {
  tool: StoredProvider;
  groupId: number | null;
  preferred: { model: string | null; effort: string | null } | null;
  disabled: boolean;
  onChange: (choice: ModelChoice) => void;
}) {
  const [options, setOptions] = useState<Options>({ state: 'loading' });
  const [model, setModel] = useState('');
  const [effort, setEffort] = useState('');
  const preferredModel = preferred?.model ?? null;
  const preferredEffort = preferred?.effort ?? null;

  const retry = useCommand(
    () => {
      // A tool this version does not know has no catalogue to ask for (and no group suits it anyway).
      if (groupId === null || !isKnownTool(tool)) {
        setOptions({ state: 'ready', models: [] });
        setModel('');
        setEffort('');
        return null;
      }
      setOptions({ state: 'loading' });
      return desktopApi
        .connectionOptions(tool, groupId)
        .then((catalog) => ({ catalog, chosen: pick(catalog.models, { model: preferredModel, effort: preferredEffort }) }));
    },
    [tool, groupId, preferredModel, preferredEffort],
    {
      onAnswer: ({ catalog, chosen }) => {
        setOptions({ state: 'ready', models: catalog.models });
        setModel(chosen.model);
        setEffort(chosen.effort);
      },
      onFailure: (error) => {
        setOptions({ state: 'failed', error: errorText(error) });
        setModel('');
        setEffort('');
      },
    },
  );

  const models = options.state === 'ready' ? options.models : [];
  const current = models.find((m) => m.id === model) ?? null;
  const showLevels = tool === 'codex' && current !== null && current.reasoningLevels.length > 0;

  useEffect(() => {
    onChange({
      loading: options.state === 'loading',
      model: model === '' ? null : model,
      reasoningEffort: showLevels && effort !== '' ? effort : null,
    });
  }, [options.state, model, effort, showLevels, onChange]);

  const chooseModel = (id: string) => {
    setModel(id);
    const next = models.find((m) => m.id === id);
    setEffort(next ? defaultReasoningLevel(next) : '');
  };

  return (
    <>
      <div className="field">
        <span>默认模型</span>
        {options.state === 'loading' && (
          <select disabled aria-label="默认模型">
            <option>正在读取…</option>
          </select>
        )}
        {options.state === 'ready' && models.length === 0 && (
          <select disabled aria-label="默认模型">
            <option>跟随上游默认</option>
          </select>
        )}
        {options.state === 'ready' && models.length > 0 && (
          <select name="model" aria-label="默认模型" value={model} disabled={disabled} onChange={(e) => chooseModel(e.target.value)}>
            {models.map((m) => (
              <option key={m.id} value={m.id}>
                {m.displayName}
              </option>
            ))}
          </select>
        )}
        {options.state === 'failed' && (
          <button
            type="button"
            className="button secondary"
            title={options.error}
            disabled={disabled}
            onClick={retry}
          >
            <RotateCw size={14} /> 重新读取模型
          </button>
        )}
      </div>
      {showLevels && current && (
        <label className="field">
          <span>思考等级</span>
          <select name="reasoningEffort" value={effort} disabled={disabled} onChange={(e) => setEffort(e.target.value)}>
            {orderedReasoningLevels(current).map((level) => (
              <option key={level.effort} value={level.effort}>
                {level.description ? `${level.effort} · ${level.description}` : level.effort}
              </option>
            ))}
          </select>
        </label>
      )}
    </>
  );
}
