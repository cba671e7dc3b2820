// Sign-in in two steps on one panel: e-mail and password, then the second factor's code.
import { ArrowLeft, Eye, EyeOff, FolderSync, History, ShieldCheck } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import type { DashboardSnapshot } from '../shared/api/types';
import { errorText } from '../shared/format';
import { BrandMark } from '../shared/ui/BrandMark';
import { busyProps } from '../shared/ui/busy';
import { codeProblem, credentialsProblem, type FieldProblem, type SignInField } from './signInValidation';

const PROBLEM_ID = 'signin-field-problem';

const FEATURES = [
  { icon: ShieldCheck, title: 'Provider 隔离', detail: '各 CLI 独立管理' },
  { icon: History, title: '配置可回退', detail: '每次修改前自动加密备份' },
  { icon: FolderSync, title: '连接同步', detail: '自动读取可用分组' },
];

export function SignInScreen({ onSignedIn }: { onSignedIn: (snapshot: DashboardSnapshot) => void }) {
  const [step, setStep] = useState<'credentials' | 'code'>('credentials');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [code, setCode] = useState('');
  const [tempToken, setTempToken] = useState('');
  const [emailHint, setEmailHint] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A field the form refused to send, said in the page's own words (the form has no browser checks).
  const [problem, setProblem] = useState<FieldProblem | null>(null);
  const fields = {
    email: useRef<HTMLInputElement>(null),
    password: useRef<HTMLInputElement>(null),
    code: useRef<HTMLInputElement>(null),
  };

  const refuse = (found: FieldProblem) => {
    setError(null);
    setProblem(found);
    fields[found.field].current?.focus();
  };
  // What marks a field as the one the message is about.
  const invalid = (field: SignInField) =>
    problem?.field === field ? { 'aria-invalid': true, 'aria-describedby': PROBLEM_ID } : {};
  const edited = (field: SignInField) => {
    if (problem?.field === field) setProblem(null);
  };
  const problemLine = problem && (
    <p className="form-error" role="alert" id={PROBLEM_ID}>
      {problem.text}
    </p>
  );

  const finish = async () => onSignedIn(await desktopApi.snapshot());

  const submitCredentials = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const found = credentialsProblem(email, password);
    if (found) {
      refuse(found);
      return;
    }
    setProblem(null);
    setBusy(true);
    setError(null);
    try {
      const result = await desktopApi.login(email.trim(), password);
      if (result.status === 'requires_2fa' && result.tempToken) {
        setTempToken(result.tempToken);
        setEmailHint(result.emailHint || email.trim());
        setCode('');
        setProblem(null);
        setStep('code');
      } else {
        await finish();
      }
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const submitCode = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const found = codeProblem(code);
    if (found) {
      refuse(found);
      return;
    }
    setProblem(null);
    setBusy(true);
    setError(null);
    try {
      const result = await desktopApi.login2fa(tempToken, code.replace(/\s+/g, ''));
      if (result.status !== 'authenticated') throw new Error('操作失败，请稍后重试');
      await finish();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="signin-screen" data-phase="signin">
      <section className="signin-intro">
        <div className="signin-brand">
          <BrandMark size={40} />
          <span>Orvane</span>
        </div>
        <h1>
          所有连接，
          <br />
          一处安放。
        </h1>
        <p>登录后即可管理本机的 Provider 与连接。</p>
        <ul className="signin-features">
          {FEATURES.map(({ icon: Icon, title, detail }) => (
            <li key={title}>
              <span className="feature-icon">
                <Icon size={18} />
              </span>
              <div>
                <strong>{title}</strong>
                <span>{detail}</span>
              </div>
            </li>
          ))}
        </ul>
      </section>
      <section className="signin-panel">
        <span className="chip">桌面端登录</span>
        {step === 'credentials' ? (
          <form onSubmit={submitCredentials} data-step="credentials" noValidate>
            <h2>登录账号</h2>
            <p className="panel-subtitle">连接你的账户，开始管理本机 Provider。</p>
            <label className="field">
              <span>邮箱</span>
              <input
                ref={fields.email}
                type="email"
                name="email"
                required
                autoComplete="username"
                value={email}
                onChange={(e) => {
                  setEmail(e.target.value);
                  edited('email');
                }}
                {...invalid('email')}
                readOnly={busy}
                autoFocus
              />
            </label>
            <label className="field">
              <span>密码</span>
              <span className="input-with-button">
                <input
                  ref={fields.password}
                  type={showPassword ? 'text' : 'password'}
                  name="password"
                  required
                  autoComplete="current-password"
                  placeholder="输入账户密码"
                  value={password}
                  onChange={(e) => {
                    setPassword(e.target.value);
                    edited('password');
                  }}
                  {...invalid('password')}
                  readOnly={busy}
                />
                <button
                  type="button"
                  className="icon-button"
                  aria-label={showPassword ? '隐藏密码' : '显示密码'}
                  title={showPassword ? '隐藏密码' : '显示密码'}
                  onClick={() => setShowPassword((shown) => !shown)}
                >
                  {showPassword ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
              </span>
            </label>
            {problemLine}
            {error && <p className="form-error" role="alert">{error}</p>}
            <button type="submit" className="button primary wide" {...busyProps(busy)}>
              {busy ? '正在连接…' : '继续'}
            </button>
          </form>
        ) : (
          <form onSubmit={submitCode} data-step="code" noValidate>
            <h2>双重验证</h2>
            <p className="panel-subtitle">请输入身份验证器中的 6 位验证码。</p>
            <p className="email-hint">{emailHint}</p>
            <label className="field">
              <span>验证码</span>
              <input
                name="code"
                inputMode="numeric"
                autoComplete="one-time-code"
                required
                maxLength={8}
                placeholder="000 000"
                value={code}
                ref={fields.code}
                onChange={(e) => {
                  setCode(e.target.value.replace(/[^0-9 ]/g, '').slice(0, 8));
                  edited('code');
                }}
                {...invalid('code')}
                readOnly={busy}
                autoFocus
              />
            </label>
            {problemLine}
            {error && <p className="form-error" role="alert">{error}</p>}
            <button type="submit" className="button primary wide" {...busyProps(busy)}>
              {busy ? '正在验证…' : '验证并登录'}
            </button>
            <button
              type="button"
              className="link-button"
              onClick={() => {
                setStep('credentials');
                setError(null);
                setProblem(null);
              }}
            >
              <ArrowLeft size={14} /> 返回登录
            </button>
          </form>
        )}
      </section>
    </main>
  );
}
