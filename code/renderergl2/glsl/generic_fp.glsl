// generic: the stage's texture times its colour, with the stage's alpha test.
uniform sampler2D u_DiffuseMap;
uniform int u_AlphaTest;

varying vec2 var_DiffuseTex;
varying vec4 var_Color;

void main()
{
	vec4 texel = texture2D(u_DiffuseMap, var_DiffuseTex);
	float alpha = texel.a * var_Color.a;

	// 1 keeps alpha above 0, 2 keeps alpha below 0.5, 3 keeps 0.5 and above
	if (u_AlphaTest == 1)
	{
		if (alpha == 0.0)
			discard;
	}
	else if (u_AlphaTest == 2)
	{
		if (alpha >= 0.5)
			discard;
	}
	else if (u_AlphaTest == 3)
	{
		if (alpha < 0.5)
			discard;
	}

	gl_FragColor = vec4(texel.rgb * var_Color.rgb, alpha);
}
