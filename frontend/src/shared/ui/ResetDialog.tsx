// Spending one reset card on a subscription, shared by the overview and the subscriptions view.
import { useState } from 'react';
import { desktopApi } from '../api/desktopApi';
import { errorText } from '../format';
import { useShell } from '../shell';
import { Dialog } from './Dialog';
import { busyProps } from './busy';
import { useNotify } from './Notices';

export interface ResetTarget {
  subscriptionId: number;
  toolName: string;
  resetCardCount: number;
}

export function ResetDialog({ target, onClose }: { target: ResetTarget; onClose: () => void }) {
  const { replaceSnapshot } = useShell();
  const notify = useNotify();
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    setBusy(true);
    try {
      const next = await desktopApi.useSubscriptionResetCard(target.subscriptionId);
      replaceSnapshot(next);
      const left = next.subscriptions.find((s) => s.subscriptionId === target.subscriptionId)?.resetCardCount ?? 0;
      onClose();
      notify('success', '订阅额度已重置', `日、周、月用量已归零，剩余 ${left} 次重置机会`);
    } catch (error) {
      setBusy(false);
      notify('error', '额度重置失败', errorText(error));
    }
  };

  return (
    <Dialog label={`重置 ${target.toolName} 额度`} onClose={onClose} locked={busy} className="reset-dialog">
      <div className="dialog-header">
        <h2>重置 {target.toolName} 额度</h2>
      </div>
      <p className="reset-dialog-text">使用 1 次重置后，每日、每周和每月用量都会归零，并从今天重新计算。</p>
      <div className="reset-dialog-count">
        <span>当前可用重置次数</span>
        <strong>×{target.resetCardCount}</strong>
      </div>
      <div className="dialog-actions">
        <button type="button" className="button ghost" onClick={onClose} disabled={busy}>
          取消
        </button>
        <button type="button" className="button primary" onClick={() => void confirm()} {...busyProps(busy)}>
          {busy ? '正在重置' : '确认使用 1 次'}
        </button>
      </div>
    </Dialog>
  );
}
