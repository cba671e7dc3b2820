// One failed request in detail, with the service's redacted response body and a copy button.
import { Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { UsageErrorFullDetail } from '../../shared/api/types';
import { useCommand } from '../../shared/api/useCommand';
import { formatDateTime } from '../../shared/format';
import { Dialog } from '../../shared/ui/Dialog';
import { categoryLabel } from './usageTypes';

const COPIED_FOR_MS = 1600;

export function ErrorDetailDialog({
  errorId,
  onClose,
  onFailed,
}: {
  errorId: number;
  onClose: () => void;
  onFailed: (failure: unknown) => void;
}) {
  const [detail, setDetail] = useState<UsageErrorFullDetail | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<number | undefined>(undefined);

  useCommand(() => desktopApi.usageErrorDetail(errorId), [errorId], { onAnswer: setDetail, onFailure: onFailed });

  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);

  const copyBody = async () => {
    if (!detail) return;
    try {
      await navigator.clipboard.writeText(detail.errorBody);
    } catch {
      // Without clipboard permission the text stays selectable in the dialog.
      return;
    }
    setCopied(true);
    window.clearTimeout(copiedTimer.current);
    copiedTimer.current = window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };

  const keyText = detail ? (detail.keyDeleted ? '已删除' : detail.keyName || '—') : '—';
  return (
    <Dialog label="错误请求详情" onClose={onClose} className="usage-detail">
      <div className="dialog-header">
        <div>
          <p className="eyebrow">ERROR REQUEST</p>
          <h2>错误请求详情</h2>
        </div>
      </div>
      {!detail ? (
        <p className="usage-muted" data-testid="detail-loading">正在读取脱敏详情…</p>
      ) : (
        <div className="usage-detail-body" data-testid="error-detail">
          <div className="usage-detail-tags">
            <span className={`usage-status ${statusTone(detail.statusCode)}`}>{`HTTP ${detail.statusCode}`}</span>
            {detail.upstreamStatusCode !== null && <span className="chip">{`上游 ${detail.upstreamStatusCode}`}</span>}
            <span className="chip">{categoryLabel(detail.category)}</span>
            <span className="usage-muted">{formatDateTime(detail.createdAt)}</span>
          </div>
          <dl className="usage-detail-grid">
            <dt>模型</dt>
            <dd>{detail.model || '未记录模型'}</dd>
            <dt>入口</dt>
            <dd>{detail.inboundEndpoint || '未知入口'}</dd>
            <dt>连接 Key</dt>
            <dd>{keyText}</dd>
            <dt>Group</dt>
            <dd>{detail.groupName || '—'}</dd>
          </dl>
          <h3>标准化错误</h3>
          <p className="usage-detail-message">{detail.message || '服务器未提供错误摘要'}</p>
          <div className="usage-detail-body-head">
            <h3>服务端脱敏响应</h3>
            <button type="button" className="button ghost compact" onClick={() => void copyBody()}>
              <Copy size={14} /> {copied ? '已复制' : '复制'}
            </button>
          </div>
          <pre className="usage-detail-pre">{detail.errorBody || '（空响应）'}</pre>
          <p className="usage-muted">仅展示当前账号可查看的服务端响应。</p>
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="button secondary" onClick={onClose}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}

export function statusTone(status: number): 'warning' | 'danger' {
  return status === 408 || status === 429 ? 'warning' : 'danger';
}
